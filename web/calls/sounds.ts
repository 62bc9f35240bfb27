// Every sound of the client is synthesized here from sine oscillators; no sound file exists.
// Sound calls never throw and never wait: they schedule notes on the audio clock and return.
// Where no audio context can be had (tests, a page without Web Audio) they do nothing.

export interface SoundParam {
  setValueAtTime(value: number, time: number): unknown;
  linearRampToValueAtTime(value: number, time: number): unknown;
  exponentialRampToValueAtTime(value: number, time: number): unknown;
}

export interface SoundNode {
  connect(destination: SoundNode): unknown;
}

export interface SoundOscillator extends SoundNode {
  type: OscillatorType;
  readonly frequency: SoundParam & { value: number };
  start(when: number): void;
  stop(when: number): void;
}

export interface SoundGain extends SoundNode {
  readonly gain: SoundParam;
}

/** The part of an AudioContext the sounds use; a test hands in a fake of its own. */
export interface SoundContext {
  readonly currentTime: number;
  readonly state: string;
  readonly destination: SoundNode;
  createOscillator(): SoundOscillator;
  createGain(): SoundGain;
  resume(): Promise<unknown>;
  close(): Promise<unknown>;
  setSinkId?(sinkId: string): Promise<unknown>;
}

export type SoundContextFactory = () => SoundContext | null;

const browserContext: SoundContextFactory = () => (typeof AudioContext === "function" ? new AudioContext() : null);

let createContext: SoundContextFactory = browserContext;
let soundContext: SoundContext | null = null;

/** Replaces how audio contexts are made (tests); without an argument the browser's own is used again. */
export function setSoundContextFactory(factory?: SoundContextFactory): void {
  createContext = factory ?? browserContext;
  soundContext = null;
}

function sharedContext(): SoundContext | null {
  if (soundContext === null) soundContext = createContext();
  return soundContext;
}

function resumeIfSuspended(ctx: SoundContext): void {
  if (ctx.state !== "suspended") return;
  // Without a user gesture a browser may refuse; the next sound asks again.
  ctx.resume().catch(() => undefined);
}

function scheduleNote(
  ctx: SoundContext,
  wave: OscillatorType,
  frequency: number,
  start: number,
  peak: number,
  fadeEnd: number,
  stop: number,
): void {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = wave;
  osc.frequency.value = frequency;
  osc.connect(gain);
  gain.connect(ctx.destination);
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(peak, start + 0.015);
  gain.gain.exponentialRampToValueAtTime(0.0001, fadeEnd);
  osc.start(start);
  osc.stop(stop);
}

export function playTone(
  frequency: number,
  delay: number,
  duration: number,
  peak = 0.15,
  wave: OscillatorType = "sine",
): void {
  try {
    const ctx = sharedContext();
    if (ctx === null) return;
    resumeIfSuspended(ctx);
    const t0 = ctx.currentTime + delay;
    scheduleNote(ctx, wave, frequency, t0, peak, t0 + duration, t0 + duration + 0.02);
  } catch {
    // A sound that cannot play is simply not heard.
  }
}

/** The note with its octave above, shorter and softer. */
export function playDoubleTone(frequency: number, delay: number, duration: number, peak = 0.12): void {
  playTone(frequency, delay, duration, peak);
  playTone(frequency * 2, delay, duration * 0.6, peak * 0.25);
}

type Note = readonly [frequency: number, delay: number, duration: number];

function playDoubleTones(notes: readonly Note[], peak: number): void {
  for (const [frequency, delay, duration] of notes) playDoubleTone(frequency, delay, duration, peak);
}

// --- loops: at most one runs at a time ---

export type SoundLoopName = "incoming" | "waiting";

let loopName: SoundLoopName | null = null;
let loopTimer: ReturnType<typeof setInterval> | null = null;

function playCycle(play: () => void): void {
  try {
    play();
  } catch {
    // one failed cycle does not end the loop
  }
}

export function startSoundLoop(name: SoundLoopName, play: () => void, periodMs: number): void {
  if (loopName === name) return;
  stopSoundLoop();
  loopName = name;
  playCycle(play);
  loopTimer = setInterval(() => playCycle(play), periodMs);
}

/** Ends the loop; notes the last cycle already scheduled still play out. */
export function stopSoundLoop(): void {
  if (loopTimer !== null) clearInterval(loopTimer);
  loopTimer = null;
  loopName = null;
}

export const RINGTONE_PERIOD_MS = 2600;
export const RINGBACK_PERIOD_MS = 2500;

const ringtoneNotes: readonly Note[] = [
  [659, 0, 0.35],
  [880, 0.18, 0.35],
  [1047, 0.36, 0.5],
  [880, 0.9, 0.35],
  [1047, 1.08, 0.6],
];

export function startRingtone(): void {
  startSoundLoop("incoming", () => playDoubleTones(ringtoneNotes, 0.12), RINGTONE_PERIOD_MS);
}

export function startRingback(): void {
  startSoundLoop(
    "waiting",
    () => {
      playTone(425, 0, 0.9, 0.06);
      playTone(450, 0, 0.9, 0.04);
    },
    RINGBACK_PERIOD_MS,
  );
}

// --- one-shot sounds ---

export function playJoinChime(): void {
  playDoubleTones(
    [
      [523, 0, 0.16],
      [659, 0.08, 0.16],
      [784, 0.16, 0.35],
    ],
    0.16,
  );
}

export function playLeaveChime(): void {
  playDoubleTones(
    [
      [784, 0, 0.16],
      [659, 0.08, 0.16],
      [523, 0.16, 0.35],
    ],
    0.16,
  );
}

export function playHangupSound(): void {
  playTone(480, 0, 0.15, 0.1);
  playTone(360, 0.17, 0.25, 0.1);
}

export function playMessageSound(): void {
  playDoubleTones(
    [
      [988, 0, 0.18],
      [1319, 0.08, 0.25],
    ],
    0.08,
  );
}

export function playMentionSound(): void {
  playDoubleTones(
    [
      [988, 0, 0.18],
      [1319, 0.08, 0.2],
      [1568, 0.18, 0.35],
    ],
    0.11,
  );
}

// --- speaker test: a context of its own, so the chosen output device can apply ---

const SPEAKER_TEST_CLOSE_MS = 1500;
const speakerTestNotes = [523, 659, 784, 1047];

/** Plays a short rising arpeggio on the given output device; rejects when nothing could be scheduled. */
export async function playSpeakerTest(deviceId: string): Promise<void> {
  const ctx = createContext();
  if (ctx === null) throw new Error("audio unavailable");
  try {
    if (deviceId !== "default" && typeof ctx.setSinkId === "function") {
      try {
        await ctx.setSinkId(deviceId);
      } catch {
        // the default device plays instead
      }
    }
    speakerTestNotes.forEach((frequency, i) => {
      const start = ctx.currentTime + 0.05 + 0.16 * i;
      scheduleNote(ctx, "sine", frequency, start, 0.2, start + 0.5, start + 0.55);
    });
  } catch (err) {
    ctx.close().catch(() => undefined);
    throw err;
  }
  setTimeout(() => {
    ctx.close().catch(() => undefined);
  }, SPEAKER_TEST_CLOSE_MS);
}
