import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTrack } from "./fakeRoom";
import { SpeakingMeters, type MeterContext, type MeterEnvironment } from "./SpeakingMeters";

// Each watched track's level is what the test sets for its label.
function environment(levels: Map<string, number>) {
  const contexts: { closed: boolean; resumed: number }[] = [];
  const env: MeterEnvironment = {
    createContext: () => {
      const record = { closed: false, resumed: 0 };
      contexts.push(record);
      const ctx: MeterContext = {
        state: "suspended",
        resume: async () => void record.resumed++,
        close: async () => void (record.closed = true),
        createMediaStreamSource: (stream) => {
          const label = (stream as unknown as { label: string }).label;
          return { label, connect: () => {}, disconnect: vi.fn() } as unknown as MediaStreamAudioSourceNode;
        },
        createAnalyser: () => {
          let label = "";
          const an = {
            fftSize: 0,
            getFloatTimeDomainData: (buf: Float32Array) => buf.fill(levels.get(label) ?? 0),
            bind: (l: string) => (label = l),
          };
          return an as unknown as AnalyserNode;
        },
      };
      // Tie every analyser to its source's label.
      const makeSource = ctx.createMediaStreamSource;
      ctx.createMediaStreamSource = (stream) => {
        const src = makeSource(stream) as unknown as {
          label: string;
          connect: (an: { bind(l: string): void }) => void;
        };
        src.connect = (an) => an.bind(src.label);
        return src as unknown as MediaStreamAudioSourceNode;
      };
      return ctx;
    },
    createStream: (track) => ({ label: track.label }) as unknown as MediaStream,
    now: () => Date.now(),
    setInterval: (cb, ms) => setInterval(cb, ms),
    clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
  };
  return { env, contexts };
}

describe("speaking meters", () => {
  let levels: Map<string, number>;
  let changed: ReturnType<typeof vi.fn<() => void>>;
  let meters: SpeakingMeters;
  let contexts: { closed: boolean; resumed: number }[];

  beforeEach(() => {
    vi.useFakeTimers({ now: 1_000_000 });
    levels = new Map();
    changed = vi.fn();
    const built = environment(levels);
    contexts = built.contexts;
    meters = new SpeakingMeters(changed, built.env);
  });
  afterEach(() => {
    meters.stop();
    vi.useRealTimers();
  });

  it("counts a loud id as speaking from the next tick until 350 ms after its last loud tick", () => {
    meters.watch(2, fakeTrack("bob"));
    expect(contexts[0].resumed).toBe(1);
    levels.set("bob", 0.01);
    vi.advanceTimersByTime(50);
    expect(meters.speaking(2)).toBe(true);
    expect(changed).toHaveBeenCalledTimes(1);
    levels.set("bob", 0);
    vi.advanceTimersByTime(300);
    expect(meters.speaking(2)).toBe(true);
    vi.advanceTimersByTime(50);
    expect(meters.speaking(2)).toBe(false);
    expect(changed).toHaveBeenCalledTimes(2);
  });

  it("calls back only when the speaking set changes, and treats the threshold as not loud", () => {
    meters.watch(2, fakeTrack("bob"));
    meters.watch(3, fakeTrack("eve"));
    levels.set("bob", 0.0032);
    vi.advanceTimersByTime(500);
    expect(changed).not.toHaveBeenCalled();
    levels.set("bob", 0.2);
    levels.set("eve", 0.2);
    vi.advanceTimersByTime(200);
    expect(changed).toHaveBeenCalledTimes(1);
    expect([meters.speaking(2), meters.speaking(3)]).toEqual([true, true]);
  });

  it("watching an id again forgets its loud history", () => {
    meters.watch(2, fakeTrack("bob"));
    levels.set("bob", 0.1);
    vi.advanceTimersByTime(50);
    levels.set("bob", 0);
    meters.watch(2, fakeTrack("bob-processed"));
    vi.advanceTimersByTime(50);
    expect(meters.speaking(2)).toBe(false);
  });

  it("stop forgets everything and closes the context; the next watch starts afresh", () => {
    meters.watch(2, fakeTrack("bob"));
    levels.set("bob", 0.1);
    vi.advanceTimersByTime(50);
    meters.stop();
    expect(meters.speaking(2)).toBe(false);
    expect(contexts[0].closed).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    meters.watch(2, fakeTrack("bob"));
    expect(contexts).toHaveLength(2);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("keeps ticking after every id was unwatched", () => {
    meters.watch(2, fakeTrack("bob"));
    meters.unwatch(2);
    expect(vi.getTimerCount()).toBe(1);
  });
});
