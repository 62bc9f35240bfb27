// Who is speaking, judged from the audio itself: every 50 ms the latest 512 samples of each
// watched track are measured; a loud window keeps its id speaking for 350 ms.

export const METER_INTERVAL_MS = 50;
export const SPEAKING_HOLD_MS = 350;
/** RMS (full scale ±1) above which a window counts as loud: about −50 dBFS. */
export const LOUD_RMS = 0.0032;
const WINDOW = 512;

/** The part of an audio context the meters use. */
export interface MeterContext {
  state: string;
  resume(): Promise<void>;
  close(): Promise<void>;
  createMediaStreamSource(stream: MediaStream): MediaStreamAudioSourceNode;
  createAnalyser(): AnalyserNode;
}

export interface MeterEnvironment {
  createContext(): MeterContext;
  createStream(track: MediaStreamTrack): MediaStream;
  now(): number;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const browserEnvironment: MeterEnvironment = {
  createContext: () => new AudioContext(),
  createStream: (track) => new MediaStream([track]),
  now: () => Date.now(),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

interface Meter {
  src: MediaStreamAudioSourceNode;
  an: AnalyserNode;
  buf: Float32Array<ArrayBuffer>;
}

export function rms(samples: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return samples.length === 0 ? 0 : Math.sqrt(sum / samples.length);
}

export class SpeakingMeters {
  ctx: MeterContext | null = null;
  readonly meters = new Map<number, Meter>();
  readonly loud = new Map<number, number>();
  now = new Set<number>();
  timer: unknown = undefined;

  constructor(
    readonly changed: () => void,
    private readonly env: MeterEnvironment = browserEnvironment,
  ) {}

  watch(id: number, track: MediaStreamTrack): void {
    this.unwatch(id);
    if (!this.ctx) this.ctx = this.env.createContext();
    const ctx = this.ctx;
    if (ctx.state === "suspended") ctx.resume().catch(() => {});
    const src = ctx.createMediaStreamSource(this.env.createStream(track));
    const an = ctx.createAnalyser();
    an.fftSize = WINDOW;
    src.connect(an);
    this.meters.set(id, { src, an, buf: new Float32Array(WINDOW) });
    if (this.timer === undefined) this.timer = this.env.setInterval(this.tick, METER_INTERVAL_MS);
  }

  unwatch(id: number): void {
    const meter = this.meters.get(id);
    if (!meter) return;
    meter.src.disconnect();
    this.meters.delete(id);
    this.loud.delete(id);
  }

  speaking(id: number): boolean {
    return this.now.has(id);
  }

  readonly tick = (): void => {
    const time = this.env.now();
    const next = new Set<number>();
    for (const [id, meter] of this.meters) {
      meter.an.getFloatTimeDomainData(meter.buf);
      if (rms(meter.buf) > LOUD_RMS) this.loud.set(id, time);
      if (time - (this.loud.get(id) ?? 0) < SPEAKING_HOLD_MS) next.add(id);
    }
    const same = next.size === this.now.size && Array.from(next).every((id) => this.now.has(id));
    if (same) return;
    this.now = next;
    this.changed();
  };

  stop(): void {
    if (this.timer !== undefined) this.env.clearInterval(this.timer);
    this.timer = undefined;
    for (const meter of this.meters.values()) meter.src.disconnect();
    this.meters.clear();
    this.loud.clear();
    this.now = new Set();
    const ctx = this.ctx;
    this.ctx = null;
    if (ctx) ctx.close().catch(() => {});
  }
}
