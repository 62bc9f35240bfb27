import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiClient } from "../service/api";
import type { CallJoin, CallRecord, User } from "../service/types";
import { AppStore } from "../state/store";
import type { AppState } from "../state/types";
import { CallController, PEER_GONE_GRACE_MS, type CallDeps, type CallMeters } from "./CallController";
import { deferred, fakeTrack, FakeRoom, type Deferred } from "./fakeRoom";
import type { NoiseTrackProcessor } from "./room";

const ME = 1;
const JOIN = { url: "wss://media.example/rtc", token: "tok" };

function user(id: number, nick: string, name = ""): User {
  return { id, nick, name, status: "", online: true };
}

function record(id: number, state = "ringing", extra: Partial<CallRecord> = {}): CallRecord {
  return { id, chat_id: 5, state, caller_id: ME, callee_id: 2, answered_at: null, ...extra };
}

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function setup(options: { dnd?: boolean } = {}) {
  localStorage.clear();
  const store = new AppStore();
  store.set({ me: { ...user(ME, "me"), status: options.dnd ? "dnd" : "" } });
  const played: string[] = [];
  const sound = (name: string) => () => void played.push(name);
  const api = {
    call: vi.fn<(chatId: number) => Promise<CallJoin>>(async () => ({ call: record(7), join: JOIN })),
    accept: vi.fn<(callId: number) => Promise<CallJoin>>(async (id) => ({
      call: record(id, "active", { answered_at: 5000 }),
      join: JOIN,
    })),
    decline: vi.fn(async () => ({})),
    hangup: vi.fn(async () => ({})),
  };
  const rooms: FakeRoom[] = [];
  let roomGate: Deferred<void> | null = null;
  const processors: NoiseTrackProcessor[] = [];
  const meters: CallMeters & { watched: Map<number, MediaStreamTrack> } = {
    watched: new Map(),
    watch: vi.fn((id: number, track: MediaStreamTrack) => void meters.watched.set(id, track)),
    unwatch: vi.fn((id: number) => void meters.watched.delete(id)),
    speaking: vi.fn((id: number) => id === 2),
    stop: vi.fn(() => meters.watched.clear()),
  };
  const host = { appended: [] as HTMLMediaElement[], appendChild: (el: HTMLMediaElement) => host.appended.push(el) };
  // A hand-driven clock for the controller's timers.
  const clock = { now: 0, timers: [] as { at: number; run: () => void; cancelled: boolean }[] };
  const advance = async (ms: number) => {
    clock.now += ms;
    for (const timer of clock.timers.filter((t) => !t.cancelled && t.at <= clock.now)) {
      timer.cancelled = true;
      timer.run();
    }
    await flush();
  };
  const deps: Partial<CallDeps> = {
    createRoom: vi.fn(async (roomOptions) => {
      if (roomGate) await roomGate.promise;
      const room = new FakeRoom(roomOptions, ME);
      rooms.push(room);
      return room;
    }),
    sounds: {
      startRingtone: sound("ringtone"),
      startRingback: sound("ringback"),
      stopSoundLoop: sound("stop"),
      playJoinChime: sound("join"),
      playLeaveChime: sound("leave"),
      playHangupSound: sound("hangup"),
    },
    bringToFront: vi.fn(),
    sendNotification: vi.fn(),
    isDnd: (state: AppState) => state.me?.status === "dnd",
    createMeters: () => meters,
    createNoiseProcessor: () => {
      const processor: NoiseTrackProcessor = {
        name: "dfn",
        processedTrack: undefined,
        init: async () => void (processor.processedTrack = fakeTrack("processed")),
        restart: async () => {},
        destroy: async () => void (processor.processedTrack = undefined),
      };
      processors.push(processor);
      return processor;
    },
    audioHost: () => host,
    now: () => 9000,
    after: (ms: number, run: () => void) => {
      const timer = { at: clock.now + ms, run, cancelled: false };
      clock.timers.push(timer);
      return () => void (timer.cancelled = true);
    },
    warn: vi.fn(),
  };
  const calls = new CallController(api as unknown as ApiClient, store, deps);
  const room = () => rooms[rooms.length - 1];
  const gateRooms = () => (roomGate = deferred());
  const openRooms = () => roomGate?.resolve();
  return { calls, store, api, played, rooms, room, meters, processors, deps, host, gateRooms, openRooms, advance };
}

type Built = ReturnType<typeof setup>;

async function inDirectCall(b: Built) {
  await b.calls.startDirect(5);
  b.played.length = 0;
  return b.room();
}

describe("placing a direct call", () => {
  let b: Built;
  beforeEach(() => (b = setup()));

  it("rings back, joins the room with the call's options and waits in 'outgoing' for the answer", async () => {
    const done = b.calls.startDirect(5);
    expect(b.store.get().call).toMatchObject({
      chatId: 5,
      kind: "direct",
      call: null,
      phase: "outgoing",
      muted: false,
      deaf: false,
      participants: [],
      startedAt: null,
      error: null,
    });
    expect(b.played).toEqual(["ringback"]);
    await done;
    const room = b.room();
    expect(b.api.call).toHaveBeenCalledWith(5);
    expect(room.options).toEqual({
      adaptiveStream: false,
      dynacast: false,
      audioCaptureDefaults: { noiseSuppression: false, echoCancellation: false, autoGainControl: true },
      audioOutput: { deviceId: "default" },
      webAudioMix: true,
    });
    expect(room.connectedTo).toEqual(JOIN);
    expect(room.localParticipant.isMicrophoneEnabled).toBe(true);
    expect(room.audioStarted).toBe(true);
    expect(b.processors).toHaveLength(1);
    expect(b.meters.watched.get(ME)?.id).toBe("processed");
    expect(b.store.get().call).toMatchObject({ call: record(7), phase: "outgoing" });
    // Still ringing back: the join chime waits for the callee.
    expect(b.played).toEqual(["ringback"]);

    const remote = room.join(2);
    expect(b.played).toEqual(["ringback", "stop", "join"]);
    expect(b.host.appended).toHaveLength(1);
    expect(remote.volume).toBe(1);
    expect(b.store.get().call?.participants).toEqual([
      { id: ME, speaking: false, muted: false, deaf: false, quality: "excellent" },
      { id: 2, speaking: true, muted: false, deaf: false, quality: "good" },
    ]);

    b.calls.onUpdated(record(7, "active", { answered_at: 4000 }));
    expect(b.store.get().call).toMatchObject({ phase: "active", startedAt: 4000 });
  });

  it("does nothing while any call exists", async () => {
    await inDirectCall(b);
    await expect(b.calls.startDirect(9)).resolves.toBeUndefined();
    await expect(b.calls.joinGroup(9)).resolves.toBeUndefined();
    expect(b.api.call).toHaveBeenCalledTimes(1);
  });

  it("a failed call request stops the ringback, ends the call and reaches the caller", async () => {
    const busy = Object.assign(new Error("busy"), { code: "busy" });
    b.api.call.mockRejectedValueOnce(busy);
    await expect(b.calls.startDirect(5)).rejects.toBe(busy);
    expect(b.store.get().call).toBeNull();
    expect(b.played).toEqual(["ringback", "stop"]);
    expect(b.rooms).toHaveLength(0);
  });

  it("a room whose connection fails: hang-up at the service, room disconnected, error to the caller", async () => {
    const lost = new Error("connection failed");
    const original = b.deps.createRoom!;
    b.deps.createRoom = vi.fn(async (options) => {
      const room = (await original(options)) as FakeRoom;
      room.connectError = lost;
      return room;
    });
    const calls = new CallController(b.api as unknown as ApiClient, b.store, b.deps);
    await expect(calls.startDirect(5)).rejects.toBe(lost);
    expect(b.api.hangup).toHaveBeenCalledWith(7);
    expect(b.room().disconnects).toBe(1);
    expect(calls.room).toBeNull();
    expect(b.store.get().call).toBeNull();
  });

  it("refuses a media room address that is not wss://", async () => {
    b.api.call.mockResolvedValueOnce({ call: record(7), join: { url: "ws://media.example/rtc", token: "t" } });
    await expect(b.calls.startDirect(5)).rejects.toThrow(/wss/);
    expect(b.rooms).toHaveLength(0);
    expect(b.api.hangup).toHaveBeenCalledWith(7);
    expect(b.store.get().call).toBeNull();
  });
});

describe("hanging up while the call is still being set up", () => {
  let b: Built;
  beforeEach(() => (b = setup()));

  it("while the call request is pending: no room is ever joined, and the placed call is hung up", async () => {
    const reply = deferred<CallJoin>();
    b.api.call.mockReturnValueOnce(reply.promise);
    const done = b.calls.startDirect(5);
    await b.calls.hangup();
    expect(b.store.get().call).toBeNull();
    expect(b.api.hangup).not.toHaveBeenCalled();
    reply.resolve({ call: record(7), join: JOIN });
    await expect(done).resolves.toBeUndefined();
    expect(b.rooms).toHaveLength(0);
    expect(b.api.hangup).toHaveBeenCalledWith(7);
    expect(b.store.get().call).toBeNull();
  });

  it("while the room client loads: no room is connected", async () => {
    b.gateRooms();
    const done = b.calls.startDirect(5);
    await flush();
    await b.calls.hangup();
    b.openRooms();
    await done;
    expect(b.calls.room).toBeNull();
    expect(b.rooms.every((room) => room.connectedTo === null)).toBe(true);
  });

  it("while the room connects: the room is disconnected and no chime or microphone follows", async () => {
    b.api.call.mockResolvedValueOnce({ call: null, join: JOIN });
    const gate = deferred();
    const original = b.deps.createRoom!;
    b.deps.createRoom = async (options) => {
      const room = (await original(options)) as FakeRoom;
      room.connectGate = gate;
      return room;
    };
    const calls = new CallController(b.api as unknown as ApiClient, b.store, b.deps);
    const done = calls.joinGroup(6);
    await flush();
    await calls.hangup();
    expect(b.room().disconnects).toBe(1);
    gate.resolve();
    await done;
    expect(b.room().disconnects).toBe(2);
    expect(b.room().localParticipant.micCalls).toEqual([]);
    expect(calls.room).toBeNull();
    expect(b.played).toEqual(["ringback", "stop", "leave"]);
  });

  it("a late answer of a hung-up call leaves the next call alone", async () => {
    const first = deferred<CallJoin>();
    b.api.call.mockReturnValueOnce(first.promise);
    const stale = b.calls.startDirect(5);
    await b.calls.hangup();
    await b.calls.startDirect(8);
    const next = b.store.get().call;
    first.reject(new Error("late failure"));
    await expect(stale).resolves.toBeUndefined();
    expect(b.store.get().call).toBe(next);
    expect(b.rooms).toHaveLength(1);
    expect(b.calls.room).toBe(b.room());
  });
});

describe("voice rooms", () => {
  it("joins, becomes active with the join chime, chimes when others leave, and leaves with the leave chime", async () => {
    const b = setup();
    b.api.call.mockResolvedValueOnce({ call: null, join: JOIN });
    await b.calls.joinGroup(6);
    expect(b.store.get().call).toMatchObject({ kind: "group", phase: "active", startedAt: 9000, call: null });
    expect(b.played).toEqual(["ringback", "stop", "join"]);
    const room = b.room();
    const remote = room.join(3);
    room.leave(remote);
    expect(b.played.slice(3)).toEqual(["join", "leave"]);
    await b.calls.hangup();
    expect(b.api.hangup).not.toHaveBeenCalled();
    expect(b.played.slice(5)).toEqual(["stop", "leave"]);
    expect(room.disconnects).toBe(1);
  });

  it("the other side leaving a direct call sounds nothing until the call ends", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    const remote = room.join(2);
    b.played.length = 0;
    room.leave(remote);
    expect(b.played).toEqual([]);
    b.calls.onEnded(7);
    expect(b.played).toEqual(["stop", "hangup"]);
    expect(b.store.get().call).toBeNull();
  });
});

describe("the other side of a direct call leaving the room", () => {
  const GRACE = PEER_GONE_GRACE_MS;
  type Step = (b: Built, room: FakeRoom, remote: ReturnType<FakeRoom["join"]>) => Promise<unknown> | void;
  const cases: { name: string; steps: Step[]; hungUp: boolean }[] = [
    {
      name: "gone for the whole grace period: hung up",
      steps: [(_b, room, remote) => room.leave(remote), (b) => b.advance(GRACE)],
      hungUp: true,
    },
    {
      name: "still within the grace period: the call goes on",
      steps: [(_b, room, remote) => room.leave(remote), (b) => b.advance(GRACE - 1)],
      hungUp: false,
    },
    {
      name: "back within the grace period: the call goes on past it",
      steps: [
        (_b, room, remote) => room.leave(remote),
        (b) => b.advance(GRACE - 1),
        (_b, room) => void room.join(2),
        (b) => b.advance(GRACE * 3),
      ],
      hungUp: false,
    },
    {
      name: "gone again after coming back: a fresh grace period",
      steps: [
        (_b, room, remote) => room.leave(remote),
        (b) => b.advance(GRACE / 2),
        (_b, room) => room.leave(room.join(2)),
        (b) => b.advance(GRACE - 1),
      ],
      hungUp: false,
    },
    {
      name: "the own connection dropping meanwhile: no hang-up while reconnecting",
      steps: [
        (_b, room, remote) => room.leave(remote),
        (_b, room) => room.emit("reconnecting"),
        (b) => b.advance(GRACE * 3),
      ],
      hungUp: false,
    },
    {
      name: "reconnected with nobody there: hung up a grace period later",
      steps: [
        (_b, room, remote) => room.leave(remote),
        (_b, room) => room.emit("reconnecting"),
        (b) => b.advance(GRACE * 3),
        (_b, room) => room.emit("reconnected"),
        (b) => b.advance(GRACE),
      ],
      hungUp: true,
    },
  ];
  it.each(cases)("$name", async ({ steps, hungUp }) => {
    const b = setup();
    const room = await inDirectCall(b);
    const remote = room.join(2);
    b.calls.onUpdated(record(7, "active", { answered_at: 5000 }));
    b.played.length = 0;
    for (const step of steps) await step(b, room, remote);
    if (hungUp) {
      expect(b.api.hangup).toHaveBeenCalledWith(7);
      expect(b.store.get().call).toBeNull();
      expect(b.played).toEqual(["stop", "hangup"]);
    } else {
      expect(b.api.hangup).not.toHaveBeenCalled();
      expect(b.store.get().call).not.toBeNull();
    }
  });

  it("an answered call whose caller is already gone is hung up after the grace period", async () => {
    const b = setup();
    b.calls.onRing(record(11), user(2, "bob"));
    await b.calls.accept();
    await b.advance(GRACE);
    expect(b.api.hangup).toHaveBeenCalledWith(11);
    expect(b.store.get().call).toBeNull();
  });

  it("a call that ended some other way is not hung up again; voice rooms are never hung up", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    room.leave(room.join(2));
    b.calls.onEnded(7);
    await b.advance(GRACE);
    expect(b.api.hangup).not.toHaveBeenCalled();

    await b.calls.joinGroup(9);
    b.room().leave(b.room().join(2));
    await b.advance(GRACE * 3);
    expect(b.store.get().call).toMatchObject({ kind: "group", phase: "active" });
  });
});

describe("incoming calls", () => {
  const ring = record(11, "ringing", { caller_id: 2, callee_id: ME });

  it("rings, raises the window and notifies with the caller's name, or nick when it is empty", () => {
    const b = setup();
    b.calls.onRing(ring, user(2, "bob", "Боб"));
    expect(b.store.get().incoming).toEqual({ call: ring, from: user(2, "bob", "Боб") });
    expect(b.played).toEqual(["ringtone"]);
    expect(b.deps.bringToFront).toHaveBeenCalled();
    expect(b.deps.sendNotification).toHaveBeenCalledWith("Входящий звонок", "Боб");
    b.calls.onRing(record(12), user(3, "eve"));
    expect(b.deps.sendNotification).toHaveBeenLastCalledWith("Входящий звонок", "eve");
    expect(b.store.get().incoming?.call.id).toBe(12);
  });

  it("in do-not-disturb shows the call silently", () => {
    const b = setup({ dnd: true });
    b.calls.onRing(ring, user(2, "bob"));
    expect(b.store.get().incoming?.call).toEqual(ring);
    expect(b.played).toEqual([]);
    expect(b.deps.bringToFront).not.toHaveBeenCalled();
    expect(b.deps.sendNotification).not.toHaveBeenCalled();
  });

  it("a ring of the call in progress is ignored", async () => {
    const b = setup();
    await inDirectCall(b);
    b.calls.onRing(record(7), user(2, "bob"));
    expect(b.store.get().incoming).toBeNull();
  });

  it("accept: the ringtone stops at once, the call becomes active from answered_at and joins", async () => {
    const b = setup();
    b.calls.onRing(ring, user(2, "bob"));
    const done = b.calls.accept();
    expect(b.played).toEqual(["ringtone", "stop"]);
    expect(b.store.get().call).toMatchObject({ chatId: 5, kind: "direct", call: ring, phase: "connecting" });
    expect(b.store.get().incoming).not.toBeNull();
    await done;
    expect(b.api.accept).toHaveBeenCalledWith(11);
    expect(b.store.get().incoming).toBeNull();
    expect(b.store.get().call).toMatchObject({ phase: "active", startedAt: 5000, call: { id: 11, state: "active" } });
    expect(b.room().connectedTo).toEqual(JOIN);
    expect(b.played.slice(2)).toEqual(["stop", "join"]);
  });

  it("accept without answered_at counts from now", async () => {
    const b = setup();
    b.api.accept.mockResolvedValueOnce({ call: record(11, "active"), join: JOIN });
    b.calls.onRing(ring, user(2, "bob"));
    await b.calls.accept();
    expect(b.store.get().call?.startedAt).toBe(9000);
  });

  it("accepting during another call hangs that one up first, with its sound", async () => {
    const b = setup();
    const first = await inDirectCall(b);
    b.calls.onRing(ring, user(2, "bob"));
    await b.calls.accept();
    expect(b.api.hangup).toHaveBeenCalledWith(7);
    expect(first.disconnects).toBe(1);
    expect(b.played).toEqual(["ringtone", "stop", "stop", "hangup", "stop", "join"]);
    expect(b.store.get().call?.call?.id).toBe(11);
    expect(b.calls.room).toBe(b.room());
    expect(b.rooms).toHaveLength(2);
  });

  it("a failed accept request keeps the incoming call and ends the call state", async () => {
    const b = setup();
    const gone = new Error("gone");
    b.api.accept.mockRejectedValueOnce(gone);
    b.calls.onRing(ring, user(2, "bob"));
    await expect(b.calls.accept()).rejects.toBe(gone);
    expect(b.store.get().incoming?.call).toEqual(ring);
    expect(b.store.get().call).toBeNull();
    expect(b.api.hangup).not.toHaveBeenCalled();
  });

  it("a failed connection after the accept hangs the call up at the service", async () => {
    const b = setup();
    const original = b.deps.createRoom!;
    const lost = new Error("lost");
    b.deps.createRoom = async (options) => {
      const room = (await original(options)) as FakeRoom;
      room.connectError = lost;
      return room;
    };
    const calls = new CallController(b.api as unknown as ApiClient, b.store, b.deps);
    calls.onRing(ring, user(2, "bob"));
    await expect(calls.accept()).rejects.toBe(lost);
    expect(b.api.hangup).toHaveBeenCalledWith(11);
    expect(b.store.get().incoming).toBeNull();
    expect(b.store.get().call).toBeNull();
    expect(calls.room).toBeNull();
  });

  it("hung up while the accept is pending: never joins", async () => {
    const b = setup();
    const reply = deferred<CallJoin>();
    b.api.accept.mockReturnValueOnce(reply.promise);
    b.calls.onRing(ring, user(2, "bob"));
    const done = b.calls.accept();
    await b.calls.hangup();
    expect(b.api.hangup).toHaveBeenCalledWith(11);
    reply.resolve({ call: record(11, "active"), join: JOIN });
    await done;
    expect(b.rooms).toHaveLength(0);
    expect(b.store.get().call).toBeNull();
  });

  it("decline clears the overlay and tells the service; with nothing incoming it only stops the loop", async () => {
    const b = setup();
    b.calls.onRing(ring, user(2, "bob"));
    b.api.decline.mockRejectedValueOnce(new Error("offline"));
    await expect(b.calls.decline()).resolves.toBeUndefined();
    expect(b.store.get().incoming).toBeNull();
    expect(b.api.decline).toHaveBeenCalledWith(11);
    await b.calls.decline();
    expect(b.api.decline).toHaveBeenCalledTimes(1);
    expect(b.played).toEqual(["ringtone", "stop", "stop"]);
  });

  it.each([
    ["answered elsewhere", (c: CallController) => c.onUpdated({ ...ring, state: "active" })],
    ["ended", (c: CallController) => c.onEnded(11)],
  ])("the overlay closes and the ringtone stops when the call is %s", (_name, event) => {
    const b = setup();
    b.calls.onRing(ring, user(2, "bob"));
    event(b.calls);
    expect(b.store.get().incoming).toBeNull();
    expect(b.played).toEqual(["ringtone", "stop"]);
  });

  it("events of other calls change nothing", async () => {
    const b = setup();
    await inDirectCall(b);
    const before = b.store.get();
    b.calls.onUpdated(record(99, "active"));
    b.calls.onEnded(99);
    expect(b.store.get()).toBe(before);
    expect(b.played).toEqual([]);
  });
});

describe("the room's own life", () => {
  it("a room lost for good ends the call with the hang-up sound and hangs up at the service", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    room.emit("disconnected", false);
    expect(b.api.hangup).toHaveBeenCalledWith(7);
    expect(b.store.get().call).toBeNull();
    expect(b.played).toEqual(["stop", "hangup"]);
  });

  it("a disconnection the client made sounds nothing; a former room's disconnection is ignored", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    room.emit("disconnected", true);
    expect(b.played).toEqual(["stop"]);
    await b.calls.startDirect(5);
    const before = b.store.get().call;
    room.emit("disconnected", false);
    expect(b.store.get().call).toBe(before);
  });

  it("reconnecting, then back to 'active' once the conversation began, else to 'outgoing'", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    room.emit("reconnecting");
    expect(b.store.get().call?.phase).toBe("reconnecting");
    room.emit("reconnected");
    expect(b.store.get().call?.phase).toBe("outgoing");
    b.calls.onUpdated(record(7, "active", { answered_at: 1 }));
    room.emit("reconnecting");
    room.emit("reconnected");
    expect(b.store.get().call?.phase).toBe("active");
  });

  it("clean-up detaches remote audio, stops the meters and disconnects once", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    room.join(2);
    const element = b.host.appended[0] as unknown as { removed: boolean };
    await b.calls.hangup();
    expect(element.removed).toBe(true);
    expect(b.meters.stop).toHaveBeenCalled();
    expect(room.disconnects).toBe(1);
  });

  it("without microphone access the call goes on listening only, with the text in the bar", async () => {
    const b = setup();
    b.deps.createRoom = async (options) => {
      const room = new FakeRoom(options, ME);
      room.localParticipant.micError = new Error("NotAllowedError");
      b.rooms.push(room);
      return room;
    };
    const calls = new CallController(b.api as unknown as ApiClient, b.store, b.deps);
    await calls.startDirect(5);
    expect(b.store.get().call).toMatchObject({ error: "Нет доступа к микрофону", phase: "outgoing" });
    expect(calls.room).not.toBeNull();
  });

  it("shutdown hangs up without a sound and settles after the request", async () => {
    const b = setup();
    await inDirectCall(b);
    const request = deferred<object>();
    b.api.hangup.mockReturnValueOnce(request.promise);
    let settled = false;
    const done = b.calls.shutdown().then(() => (settled = true));
    expect(b.store.get().call).toBeNull();
    await flush();
    expect(settled).toBe(false);
    request.reject(new Error("offline"));
    await done;
    expect(b.played).toEqual(["stop"]);
  });
});

describe("mute and deafen", () => {
  let b: Built;
  let room: FakeRoom;
  beforeEach(async () => {
    b = setup();
    room = await inDirectCall(b);
  });
  const call = () => b.store.get().call!;

  it("mute toggles the microphone; deafen marks the user deaf to everyone and silences everybody", async () => {
    const remote = room.join(2);
    await b.calls.toggleMute();
    expect(call()).toMatchObject({ muted: true });
    expect(room.localParticipant.isMicrophoneEnabled).toBe(false);
    expect(call().participants[0].muted).toBe(true);
    await b.calls.toggleMute();
    expect(call().muted).toBe(false);

    await b.calls.toggleDeaf();
    expect(call()).toMatchObject({ deaf: true, muted: true });
    expect(room.localParticipant.attributes.deaf).toBe("1");
    expect(remote.volume).toBe(0);
    expect(call().participants[0]).toMatchObject({ deaf: true, muted: true });
  });

  it.each([
    {
      name: "deafened with the microphone on, undeafened: the microphone comes back",
      muteFirst: false,
      mutedAfter: false,
    },
    {
      name: "deafened with the microphone off, undeafened: the microphone stays off",
      muteFirst: true,
      mutedAfter: true,
    },
  ])("$name", async ({ muteFirst, mutedAfter }) => {
    if (muteFirst) await b.calls.toggleMute();
    await b.calls.toggleDeaf();
    await b.calls.toggleDeaf();
    expect(call()).toMatchObject({ deaf: false, muted: mutedAfter });
    expect(room.localParticipant.isMicrophoneEnabled).toBe(!mutedAfter);
    expect(room.localParticipant.attributes.deaf).toBe("");
  });

  it("unmuting while deafened and muted also undeafens", async () => {
    await b.calls.toggleDeaf();
    await b.calls.toggleMute();
    expect(call()).toMatchObject({ deaf: false, muted: false });
  });

  it("a microphone that cannot be switched rejects and keeps `muted`; an undeafen already done stays", async () => {
    await b.calls.toggleDeaf();
    const denied = new Error("denied");
    room.localParticipant.micError = denied;
    await expect(b.calls.toggleMute()).rejects.toBe(denied);
    expect(call()).toMatchObject({ muted: true, deaf: false });
  });

  it("others' deaf attribute shows in their entry", async () => {
    const remote = room.join(2);
    remote.attributes = { deaf: "1" };
    room.emit("participantAttributesChanged");
    expect(call().participants[1].deaf).toBe(true);
  });

  it("toggles without a call do nothing", async () => {
    await b.calls.hangup();
    await b.calls.toggleMute();
    await b.calls.toggleDeaf();
    expect(b.store.get().call).toBeNull();
  });
});

describe("per-user volume", () => {
  it("is stored, applied to that user only, held at 0 while deafened and restored on undeafening", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    const bob = room.join(2);
    const eve = room.join(3);
    b.calls.setVolume(2, 1.5);
    expect(localStorage.getItem("vyntra.volume.2")).toBe("1.5");
    expect(bob.volume).toBe(1.5);
    expect(eve.volumes).toEqual([1]);
    await b.calls.toggleDeaf();
    b.calls.setVolume(2, 0.5);
    expect(bob.volume).toBe(0);
    await b.calls.toggleDeaf();
    expect(bob.volume).toBe(0.5);
    b.calls.setVolume(2, 1);
    expect(localStorage.getItem("vyntra.volume.2")).toBeNull();
    expect(bob.volume).toBe(1);
  });

  it("a stored volume is used when the participant's audio arrives", async () => {
    const b = setup();
    localStorage.setItem("vyntra.volume.2", "1.8");
    const room = await inDirectCall(b);
    expect(room.join(2).volume).toBe(1.8);
  });
});

describe("filters and devices in a call", () => {
  it("new filters restart the microphone with their constraints and take the noise step off or on", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    const mic = room.localParticipant.mic!;
    await b.calls.setFilters({ noise: "off", gain: false });
    expect(JSON.parse(localStorage.getItem("vyntra.mic.filters")!)).toEqual({ noise: "off", gain: false });
    expect(mic.restarts).toEqual([{ noiseSuppression: false, echoCancellation: false, autoGainControl: false }]);
    expect(mic.processor).toBeUndefined();
    expect(b.meters.watched.get(ME)).toBe(mic.mediaStreamTrack);
    await Promise.all([
      b.calls.setFilters({ noise: "dfn", gain: true }),
      b.calls.setFilters({ noise: "dfn", gain: true }),
    ]);
    expect(mic.processorsSet).toBe(2);
    expect(b.processors).toHaveLength(2);
    expect(b.meters.watched.get(ME)?.id).toBe("processed");
  });

  it("a failed restart warns 'mic filters' and the noise step still runs; a failed noise step warns 'noise filter'", async () => {
    const b = setup();
    localStorage.setItem("vyntra.mic.filters", JSON.stringify({ noise: "off", gain: true }));
    const room = await inDirectCall(b);
    const mic = room.localParticipant.mic!;
    mic.restartError = new Error("overconstrained");
    mic.setProcessorError = new Error("no worklet");
    await b.calls.setFilters({ noise: "dfn", gain: true });
    expect(b.deps.warn).toHaveBeenCalledWith("mic filters", mic.restartError);
    expect(b.deps.warn).toHaveBeenCalledWith("noise filter", mic.setProcessorError);
    expect(b.meters.watched.get(ME)).toBe(mic.mediaStreamTrack);
    mic.setProcessorError = null;
    await b.calls.applyNoiseFilter();
    expect(mic.processor).toBeDefined();
  });

  it("without a room the filters and devices are only stored", async () => {
    const b = setup();
    await b.calls.setFilters({ noise: "browser", gain: true });
    await b.calls.switchDevice("audioinput", "mic-2");
    await b.calls.switchDevice("audiooutput", "spk-2");
    expect(localStorage.getItem("vyntra.mic")).toBe("mic-2");
    expect(localStorage.getItem("vyntra.speaker")).toBe("spk-2");
    await b.calls.startDirect(5);
    expect(b.room().options.audioCaptureDefaults).toEqual({
      deviceId: { exact: "mic-2" },
      noiseSuppression: true,
      echoCancellation: false,
      autoGainControl: true,
    });
    expect(b.room().options.audioOutput).toEqual({ deviceId: "spk-2" });
  });

  it("switching a device in a call switches the room's device; a failure is ignored", async () => {
    const b = setup();
    const room = await inDirectCall(b);
    room.switchError = new Error("no such device");
    await expect(b.calls.switchDevice("audioinput", "usb")).resolves.toBeUndefined();
    expect(room.switched).toEqual([["audioinput", "usb"]]);
    expect(localStorage.getItem("vyntra.mic")).toBe("usb");
  });
});
