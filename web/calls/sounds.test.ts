import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  playDoubleTone,
  playHangupSound,
  playJoinChime,
  playLeaveChime,
  playMentionSound,
  playMessageSound,
  playSpeakerTest,
  playTone,
  setSoundContextFactory,
  startRingback,
  startRingtone,
  startSoundLoop,
  stopSoundLoop,
  type SoundContext,
  type SoundNode,
} from "./sounds";

type Automation = [kind: "set" | "linear" | "exp", value: number, time: number];

class FakeParam {
  value = 0;
  events: Automation[] = [];
  setValueAtTime(v: number, t: number) {
    this.events.push(["set", v, t]);
  }
  linearRampToValueAtTime(v: number, t: number) {
    this.events.push(["linear", v, t]);
  }
  exponentialRampToValueAtTime(v: number, t: number) {
    this.events.push(["exp", v, t]);
  }
}

class FakeNode {
  outputs: SoundNode[] = [];
  connect(destination: SoundNode) {
    this.outputs.push(destination);
  }
}

class FakeGain extends FakeNode {
  gain = new FakeParam();
}

class FakeOscillator extends FakeNode {
  type: OscillatorType = "square";
  frequency = new FakeParam();
  starts: number[] = [];
  stops: number[] = [];
  start(t: number) {
    this.starts.push(t);
  }
  stop(t: number) {
    this.stops.push(t);
  }
}

class FakeContext implements SoundContext {
  currentTime = 0;
  state = "running";
  destination = new FakeNode();
  oscillators: FakeOscillator[] = [];
  resumes = 0;
  resumeResult = (): Promise<unknown> => Promise.resolve();
  resume = () => {
    this.resumes += 1;
    return this.resumeResult();
  };
  close = vi.fn(() => Promise.resolve());
  createOscillator() {
    const osc = new FakeOscillator();
    this.oscillators.push(osc);
    return osc;
  }
  createGain() {
    return new FakeGain();
  }
}

interface Played {
  freq: number;
  at: number;
  dur: number;
  peak: number;
}

const round = (x: number) => Math.round(x * 1e6) / 1e6;

/** What each oscillator plays, read back from its envelope; checks the envelope's shape on the way. */
function notes(ctx: FakeContext): Played[] {
  return ctx.oscillators.map((osc) => {
    const gain = osc.outputs[0] as FakeGain;
    expect(gain.outputs).toEqual([ctx.destination]);
    expect(osc.type).toBe("sine");
    const [set, linear, exp] = gain.gain.events;
    const at = osc.starts[0];
    expect(gain.gain.events).toHaveLength(3);
    expect(set).toEqual(["set", 0, at]);
    expect(linear[0]).toBe("linear");
    expect(round(linear[2] - at)).toBe(0.015);
    expect(exp.slice(0, 2)).toEqual(["exp", 0.0001]);
    expect(osc.stops).toHaveLength(1);
    expect(round(osc.stops[0] - exp[2])).toBe(0.02);
    return { freq: osc.frequency.value, at: round(at), dur: round(exp[2] - at), peak: round(linear[1]) };
  });
}

const single = (freq: number, at: number, dur: number, peak: number): Played[] => [{ freq, at, dur, peak }];
const double = (freq: number, at: number, dur: number, peak: number): Played[] => [
  { freq, at, dur, peak },
  { freq: freq * 2, at, dur: round(dur * 0.6), peak: round(peak * 0.25) },
];

let contexts: FakeContext[];
const shared = () => contexts[0];

beforeEach(() => {
  contexts = [];
  setSoundContextFactory(() => {
    const ctx = new FakeContext();
    contexts.push(ctx);
    return ctx;
  });
});

afterEach(() => {
  stopSoundLoop();
  setSoundContextFactory();
  vi.useRealTimers();
});

describe("tones", () => {
  it("shapes a tone: silent start, 15 ms rise to the peak, fade by its end, stop 20 ms later", () => {
    playTone(440, 0.5, 0.3, 0.2);
    shared().currentTime = 10;
    playTone(220, 0.1, 1);
    expect(notes(shared())).toEqual([
      { freq: 440, at: 0.5, dur: 0.3, peak: 0.2 },
      { freq: 220, at: 10.1, dur: 1, peak: 0.15 },
    ]);
    expect(contexts).toHaveLength(1);
  });

  it("sounds the octave with a double tone: 659 Hz brings 1318 Hz for 0.21 s at 0.03", () => {
    playDoubleTone(659, 0, 0.35);
    expect(notes(shared())).toEqual([
      { freq: 659, at: 0, dur: 0.35, peak: 0.12 },
      { freq: 1318, at: 0, dur: 0.21, peak: 0.03 },
    ]);
  });

  it.each<[string, () => void, Played[]]>([
    ["message", playMessageSound, [...double(988, 0, 0.18, 0.08), ...double(1319, 0.08, 0.25, 0.08)]],
    [
      "mention",
      playMentionSound,
      [...double(988, 0, 0.18, 0.11), ...double(1319, 0.08, 0.2, 0.11), ...double(1568, 0.18, 0.35, 0.11)],
    ],
    [
      "join chime",
      playJoinChime,
      [...double(523, 0, 0.16, 0.16), ...double(659, 0.08, 0.16, 0.16), ...double(784, 0.16, 0.35, 0.16)],
    ],
    [
      "leave chime",
      playLeaveChime,
      [...double(784, 0, 0.16, 0.16), ...double(659, 0.08, 0.16, 0.16), ...double(523, 0.16, 0.35, 0.16)],
    ],
    ["hang-up", playHangupSound, [...single(480, 0, 0.15, 0.1), ...single(360, 0.17, 0.25, 0.1)]],
  ])("plays the %s notes", (_, play, expected) => {
    startClockAt(2);
    play();
    expect(notes(shared())).toEqual(expected.map((n) => ({ ...n, at: round(n.at + 2) })));
  });

  it("asks a suspended context to resume without waiting, and leaves a running one alone", async () => {
    playMessageSound();
    expect(shared().resumes).toBe(0);
    shared().state = "suspended";
    const refused = Promise.reject(new Error("no gesture"));
    const handled = vi.spyOn(refused, "then");
    shared().resumeResult = () => refused;
    playMessageSound();
    expect(shared().resumes).toBe(4);
    expect(notes(shared())).toHaveLength(8);
    // a refused resume must not become an unhandled rejection
    expect(handled).toHaveBeenCalled();
    await refused.catch(() => undefined);
  });
});

/** Creates the shared context and sets its clock. */
function startClockAt(t: number) {
  playTone(1, 0, 0.1);
  shared().currentTime = t;
  shared().oscillators = [];
}

describe("sounds without audio", () => {
  it.each<[string, () => SoundContext | null]>([
    ["no audio context at all", () => null],
    [
      "a context that cannot be made",
      () => {
        throw new Error("too many contexts");
      },
    ],
    [
      "a context that cannot schedule",
      () => {
        const ctx = new FakeContext();
        ctx.createOscillator = () => {
          throw new Error("closed");
        };
        return ctx;
      },
    ],
  ])("do nothing and never throw with %s", (_, factory) => {
    vi.useFakeTimers();
    setSoundContextFactory(factory);
    expect(() => {
      playMessageSound();
      playMentionSound();
      playJoinChime();
      playLeaveChime();
      playHangupSound();
      startRingtone();
      vi.advanceTimersByTime(6000);
      startRingback();
      vi.advanceTimersByTime(6000);
      stopSoundLoop();
    }).not.toThrow();
  });

  it("do nothing in a page without Web Audio", () => {
    setSoundContextFactory();
    expect(typeof globalThis.AudioContext).toBe("undefined");
    expect(() => {
      playMessageSound();
      playMentionSound();
    }).not.toThrow();
  });
});

describe("ringtone and ringback loops", () => {
  const ringtoneCycle = (at: number) =>
    [
      ...double(659, 0, 0.35, 0.12),
      ...double(880, 0.18, 0.35, 0.12),
      ...double(1047, 0.36, 0.5, 0.12),
      ...double(880, 0.9, 0.35, 0.12),
      ...double(1047, 1.08, 0.6, 0.12),
    ].map((n) => ({ ...n, at: round(n.at + at) }));
  const ringbackCycle = (at: number) => [...single(425, at, 0.9, 0.06), ...single(450, at, 0.9, 0.04)];

  /** Advances the timers and the shared clock together. */
  function advance(ms: number) {
    shared().currentTime = round(shared().currentTime + ms / 1000);
    vi.advanceTimersByTime(ms);
  }

  beforeEach(() => {
    vi.useFakeTimers();
    startClockAt(0);
  });

  it("rings a cycle at once and then every 2,600 ms", () => {
    startRingtone();
    expect(notes(shared())).toEqual(ringtoneCycle(0));
    advance(2599);
    expect(notes(shared())).toHaveLength(10);
    advance(1);
    expect(notes(shared())).toEqual([...ringtoneCycle(0), ...ringtoneCycle(2.6)]);
    advance(2600);
    expect(notes(shared())).toHaveLength(30);
  });

  it("rings back every 2,500 ms", () => {
    startRingback();
    advance(2500);
    advance(2500);
    expect(notes(shared())).toEqual([...ringbackCycle(0), ...ringbackCycle(2.5), ...ringbackCycle(5)]);
  });

  it("keeps its rhythm when started again while it runs", () => {
    startRingtone();
    advance(1000);
    startRingtone();
    startRingtone();
    expect(notes(shared())).toHaveLength(10);
    advance(1599);
    expect(notes(shared())).toHaveLength(10);
    advance(1);
    expect(notes(shared())).toHaveLength(20);
    advance(2600);
    expect(notes(shared())).toHaveLength(30);
  });

  it("stops further cycles but lets the notes already scheduled play out", () => {
    startRingtone();
    advance(500);
    stopSoundLoop();
    const scheduled = shared().oscillators;
    // nothing already scheduled is stopped early or silenced
    expect(notes(shared())).toEqual(ringtoneCycle(0));
    expect(scheduled.every((osc) => osc.stops.length === 1)).toBe(true);
    advance(10_000);
    expect(shared().oscillators).toHaveLength(10);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("plays at once again when started after a stop", () => {
    startRingtone();
    stopSoundLoop();
    startRingtone();
    expect(notes(shared())).toHaveLength(20);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("replaces the ringtone by the ringback and back, one loop at a time", () => {
    startRingtone();
    advance(1000);
    startRingback();
    expect(notes(shared()).slice(10)).toEqual(ringbackCycle(1));
    advance(2500);
    advance(100);
    expect(notes(shared()).slice(12)).toEqual(ringbackCycle(3.5));
    startRingtone();
    advance(2600);
    expect(notes(shared()).slice(14)).toEqual([...ringtoneCycle(3.6), ...ringtoneCycle(6.2)]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("goes on after a cycle that throws", () => {
    let calls = 0;
    startSoundLoop(
      "waiting",
      () => {
        calls += 1;
        throw new Error("broken cycle");
      },
      1000,
    );
    advance(3000);
    expect(calls).toBe(4);
  });
});

describe("speaker test", () => {
  class SinkContext extends FakeContext {
    setSinkId = vi.fn((_: string) => Promise.resolve());
  }
  let made: SinkContext[];

  beforeEach(() => {
    vi.useFakeTimers();
    made = [];
    setSoundContextFactory(() => {
      const ctx = new SinkContext();
      ctx.currentTime = 3;
      made.push(ctx);
      return ctx;
    });
  });

  it("plays four rising notes on a context of its own and closes it after 1,500 ms", async () => {
    playMessageSound();
    await playSpeakerTest("default");
    expect(made).toHaveLength(2);
    const ctx = made[1];
    expect(ctx.setSinkId).not.toHaveBeenCalled();
    expect(ctx.oscillators).toHaveLength(4);
    ctx.oscillators.forEach((osc, i) => {
      const start = 3 + 0.05 + 0.16 * i;
      const gain = (osc.outputs[0] as FakeGain).gain.events;
      expect(osc.frequency.value).toBe([523, 659, 784, 1047][i]);
      expect(osc.type).toBe("sine");
      expect(round(osc.starts[0])).toBe(round(start));
      expect(round(osc.stops[0])).toBe(round(start + 0.55));
      expect(gain.map(([kind, value, time]) => [kind, value, round(time)])).toEqual([
        ["set", 0, round(start)],
        ["linear", 0.2, round(start + 0.015)],
        ["exp", 0.0001, round(start + 0.5)],
      ]);
    });
    vi.advanceTimersByTime(1499);
    expect(ctx.close).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(ctx.close).toHaveBeenCalledTimes(1);
    expect(made[0].close).not.toHaveBeenCalled();
  });

  it("chooses the output device first, and plays on the default one when that fails", async () => {
    await playSpeakerTest("speaker-2");
    expect(made[0].setSinkId).toHaveBeenCalledWith("speaker-2");
    expect(made[0].oscillators).toHaveLength(4);

    let settle: () => void = () => undefined;
    setSoundContextFactory(() => {
      const ctx = new SinkContext();
      ctx.setSinkId.mockImplementation(
        () => new Promise<void>((_, reject) => (settle = () => reject(new Error("no device")))),
      );
      made.push(ctx);
      return ctx;
    });
    const pending = playSpeakerTest("gone");
    await Promise.resolve();
    expect(made[1].oscillators).toHaveLength(0); // waits for the device choice
    settle();
    await pending;
    expect(made[1].oscillators).toHaveLength(4);
  });

  it("plays on the default device where the context cannot choose one", async () => {
    setSoundContextFactory(() => {
      const ctx = new FakeContext();
      contexts.push(ctx);
      return ctx;
    });
    await playSpeakerTest("speaker-2");
    expect(contexts[0].oscillators).toHaveLength(4);
  });

  it("rejects when no context can be made or nothing can be scheduled", async () => {
    setSoundContextFactory(() => null);
    await expect(playSpeakerTest("default")).rejects.toThrow();
    const broken = new FakeContext();
    broken.createGain = () => {
      throw new Error("closed");
    };
    setSoundContextFactory(() => broken);
    await expect(playSpeakerTest("default")).rejects.toThrow("closed");
    expect(broken.close).toHaveBeenCalled();
  });
});
