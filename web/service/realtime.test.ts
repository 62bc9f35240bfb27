import { describe, expect, it, vi } from "vitest";
import { RealtimeSocket, realtimeUrl, reconnectDelay, type SocketStatus } from "./realtime";
import { settings } from "../settings";
import type { RealtimeEvent } from "./types";

class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  closedByClient = false;
  onopen: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: { code: number; reason: string }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;

  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string) {
    if (this.readyState !== 1) throw new Error("not open");
    this.sent.push(data);
  }
  /** The platform delivers the close event later; tests fire it with `closed`. */
  close() {
    this.closedByClient = true;
    this.readyState = 2;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(data: unknown) {
    this.onmessage?.({ data: typeof data === "string" ? data : JSON.stringify(data) });
  }
  closed(code = 1006, reason = "") {
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }
}

function setup(r = 0.5) {
  FakeSocket.all = [];
  const timers: { fn: () => void; ms: number; cleared: boolean }[] = [];
  const statuses: SocketStatus[] = [];
  const events: RealtimeEvent[] = [];
  const onUnauthorized = vi.fn();
  const online = new EventTarget();
  const socket = new RealtimeSocket({
    url: "wss://svc.test/api/ws",
    token: "tok",
    onEvent: (e) => events.push(e),
    onStatus: (s) => statuses.push(s),
    onUnauthorized,
    WebSocketImpl: FakeSocket,
    random: () => r,
    setTimer: (fn, ms) => {
      const t = { fn, ms, cleared: false };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => {
      (t as { cleared: boolean }).cleared = true;
    },
    onlineSource: online,
  });
  const current = () => FakeSocket.all[FakeSocket.all.length - 1];
  const pending = () => timers.filter((t) => !t.cleared);
  /** Fires the one pending timer and returns its delay. */
  const fire = () => {
    const live = pending();
    expect(live).toHaveLength(1);
    live[0].cleared = true;
    live[0].fn();
    return live[0].ms;
  };
  const goOnline = () => online.dispatchEvent(new Event("online"));
  return { socket, timers, statuses, events, onUnauthorized, current, pending, fire, goOnline };
}

const ready = {
  type: "ready",
  data: { user: { id: 1, nick: "ann", name: "", avatar: "", status: "", online: true }, online: [1] },
};

describe("address", () => {
  it("is the base address with ws in place of http, plus /api/ws", () => {
    expect(realtimeUrl("https://svc.test")).toBe("wss://svc.test/api/ws");
    expect(realtimeUrl("http://localhost:8080")).toBe("ws://localhost:8080/api/ws");
    const socket = new RealtimeSocket({ token: "t", onEvent: () => {}, onStatus: () => {} });
    expect(socket.url).toBe("wss://" + settings.serviceHost + "/api/ws");
  });
});

describe("connection", () => {
  it("sends the auth frame first on every new connection and reports its status", () => {
    const t = setup();
    t.socket.start();
    expect(t.statuses).toEqual(["connecting"]);
    expect(t.current().url).toBe("wss://svc.test/api/ws");
    t.current().open();
    expect(t.current().sent).toEqual([JSON.stringify({ type: "auth", token: "tok" })]);
    t.current().receive(ready);
    expect(t.statuses).toEqual(["connecting", "online"]);
    t.current().closed();
    expect(t.statuses).toEqual(["connecting", "online", "offline"]);
    t.fire();
    t.current().open();
    expect(FakeSocket.all).toHaveLength(2);
    expect(JSON.parse(t.current().sent[0])).toEqual({ type: "auth", token: "tok" });
    expect(t.statuses.at(-1)).toBe("connecting");
  });

  it("hands on every well-formed frame, ready and unknown types included; drops malformed ones", () => {
    const t = setup();
    t.socket.start();
    t.current().open();
    t.current().receive("{not json");
    t.current().receive("42");
    t.current().receive('"text"');
    t.current().receive("null");
    t.current().receive('[{"type":"ready"}]');
    t.current().receive({ data: 1 });
    t.current().onmessage?.({ data: new ArrayBuffer(2) });
    t.current().receive(ready);
    t.current().receive({
      type: "message.new",
      data: {
        id: 5,
        chat_id: 1,
        sender_id: 2,
        kind: "text",
        body: "hi",
        created_at: 1,
        deleted: false,
        reply_to: null,
        reactions: {},
      },
    });
    t.current().receive({ type: "something.new", data: 1 });
    // A known type without its record never reaches the owner; each is reported once.
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    t.current().receive({ type: "message.new", data: null });
    t.current().receive({ type: "message.new" });
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
    expect(t.events.map((e) => e.type)).toEqual(["ready", "message.new", "something.new"]);
    expect(t.events[0]).toEqual(ready);
    expect(t.current().closedByClient).toBe(false);
  });

  it("send goes out only while open; otherwise the frame is dropped", () => {
    const t = setup();
    t.socket.send({ type: "typing", chat_id: 1 });
    t.socket.start();
    t.socket.send({ type: "typing", chat_id: 2 });
    t.current().open();
    t.socket.send({ type: "typing", chat_id: 3 });
    t.current().closed();
    t.socket.send({ type: "typing", chat_id: 4 });
    expect(t.current().sent.map((s) => JSON.parse(s))).toEqual([
      { type: "auth", token: "tok" },
      { type: "typing", chat_id: 3 },
    ]);
  });
});

describe("reconnection delays", () => {
  it.each([
    [0, 0, 700],
    [0, 0.5, 1000],
    [1, 0, 1400],
    [2, 1, 5200],
    [3, 0.5, 8000],
    [4, 0, 11200],
    [5, 0, 21000],
    [5, 0.5, 30000],
    [12, 0.999999, 38999.97],
    [60, 0, 21000],
  ])("attempt %i with r = %f waits %f ms", (attempt, r, ms) => {
    expect(reconnectDelay(attempt, r)).toBeCloseTo(ms, 1);
  });

  it("grows on every loss without ready, caps, and returns to the first delay after ready", () => {
    const t = setup(0.5);
    t.socket.start();
    const delays: number[] = [];
    for (let i = 0; i < 7; i++) {
      t.current().open(); // opened but never ready: the back-off keeps growing
      t.current().closed();
      delays.push(t.fire());
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    t.current().open();
    t.current().receive(ready);
    t.current().closed();
    expect(t.fire()).toBe(1000);
  });

  it("a socket that cannot be built takes the road of a lost connection", () => {
    const t = setup(0);
    const failing = new RealtimeSocket({
      url: "wss://x/api/ws",
      token: "t",
      onEvent: () => {},
      onStatus: (s) => t.statuses.push(s),
      WebSocketImpl: class {
        constructor() {
          throw new SyntaxError("bad url");
        }
      } as unknown as typeof FakeSocket,
      random: () => 0,
      setTimer: (fn, ms) => t.timers.push({ fn, ms, cleared: false }),
      onlineSource: null,
    });
    failing.start();
    expect(t.statuses).toEqual(["connecting", "offline"]);
    expect(t.fire()).toBe(700);
  });
});

describe("close 4001", () => {
  it('"unauthorized" reports offline, calls onUnauthorized once and never reconnects', () => {
    const t = setup();
    t.socket.start();
    t.current().open();
    t.current().receive(ready);
    t.current().closed(4001, "unauthorized");
    expect(t.statuses.at(-1)).toBe("offline");
    expect(t.onUnauthorized).toHaveBeenCalledTimes(1);
    expect(t.pending()).toHaveLength(0);
    t.goOnline();
    expect(FakeSocket.all).toHaveLength(1);
    t.socket.stop();
  });

  it.each([
    [4001, "expired"],
    [4001, ""],
    [4000, "unauthorized"],
    [1008, "unauthorized"],
  ])("code %i with reason %j is an ordinary loss", (code, reason) => {
    const t = setup();
    t.socket.start();
    t.current().open();
    t.current().closed(code, reason);
    expect(t.onUnauthorized).not.toHaveBeenCalled();
    t.fire();
    expect(FakeSocket.all).toHaveLength(2);
  });
});

describe("online event", () => {
  it("while waiting: connects at once with the back-off reset", () => {
    const t = setup(0.5);
    t.socket.start();
    t.current().closed();
    t.fire();
    t.current().closed();
    expect(t.pending()[0].ms).toBe(2000);
    t.goOnline();
    expect(t.pending()).toHaveLength(0);
    expect(FakeSocket.all).toHaveLength(3);
    expect(t.statuses.at(-1)).toBe("connecting");
    t.current().closed();
    expect(t.fire()).toBe(1000);
  });

  it("while connecting: replaces the opening socket", () => {
    const t = setup();
    t.socket.start();
    const first = t.current();
    t.goOnline();
    expect(first.closedByClient).toBe(true);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it("while open: does nothing", () => {
    const t = setup();
    t.socket.start();
    t.current().open();
    const before = t.statuses.length;
    t.goOnline();
    expect(FakeSocket.all).toHaveLength(1);
    expect(t.current().closedByClient).toBe(false);
    expect(t.statuses).toHaveLength(before);
  });
});

describe("replaced and stopped connections", () => {
  it("a replaced socket's late events are ignored", () => {
    const t = setup();
    t.socket.start();
    const stale = t.current();
    t.goOnline();
    const fresh = t.current();
    const statusesBefore = [...t.statuses];
    stale.open();
    stale.receive(ready);
    stale.closed();
    expect(stale.sent).toEqual([]);
    expect(t.events).toEqual([]);
    expect(t.statuses).toEqual(statusesBefore);
    expect(t.pending()).toHaveLength(0);
    fresh.open();
    fresh.receive(ready);
    expect(t.statuses.at(-1)).toBe("online");
  });

  it("stop cancels a pending reconnection, ignores the closing socket and stops listening", () => {
    const t = setup();
    t.socket.start();
    t.current().closed();
    expect(t.pending()).toHaveLength(1);
    t.socket.stop();
    expect(t.pending()).toHaveLength(0);
    t.goOnline();
    expect(FakeSocket.all).toHaveLength(1);
  });

  it("stop while open closes the socket and reports nothing", () => {
    const t = setup();
    t.socket.start();
    t.current().open();
    t.current().receive(ready);
    const before = [...t.statuses];
    t.socket.stop();
    expect(t.current().closedByClient).toBe(true);
    t.current().closed(1000, "");
    expect(t.statuses).toEqual(before);
    expect(t.pending()).toHaveLength(0);
    t.socket.send({ type: "typing", chat_id: 1 });
  });
});
