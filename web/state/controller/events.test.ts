import { describe, expect, it } from "vitest";
import type { AppState } from "../types";
import { build, chat, msg, page, reply, settle, user, type Built } from "./testkit";

// The server events: one row per event type, plus its edge cases.

const ME = 1;

function running(state: Partial<AppState> = {}): Built {
  const b = build();
  b.store.set({ me: user(ME, "alice"), users: { 1: user(1, "alice"), 2: user(2, "bob") }, ...state });
  return b;
}

interface Row {
  type: string;
  data: unknown;
  before?: Partial<AppState>;
  check: (b: Built, before: AppState) => void | Promise<void>;
}

const rows: Row[] = [
  {
    type: "ready",
    data: { user: user(ME, "alice", { name: "Алиса" }), online: [2, 9] },
    before: {
      users: { 1: user(1, "alice", { online: true }), 2: user(2, "bob"), 3: user(3, "carol", { online: true }) },
    },
    async check(b) {
      const s = b.store.get();
      expect(s.me?.name).toBe("Алиса");
      expect([s.users[1].online, s.users[2].online, s.users[3].online]).toEqual([false, true, false]);
      expect(s.users[9]).toBeUndefined(); // only known users get the flag
      await settle();
      expect(b.svc.paths("GET").sort()).toEqual(["GET /api/calls", "GET /api/chats", "GET /api/users"]);
      // The fake service answers 404 to all three: the failure is only logged.
      expect(b.warn).toHaveBeenCalledWith("refresh failed", expect.anything());
    },
  },
  {
    type: "message.new",
    data: msg(11, 5, 2),
    before: { chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) } },
    check(b) {
      expect(b.store.get().chats[5].last_message?.id).toBe(11);
      expect(b.store.get().chats[5].unread).toBe(1);
    },
  },
  {
    type: "message.updated",
    data: msg(10, 5, 2, "правка", { edited_at: 5 }),
    before: {
      chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) },
      messages: { 5: { list: [msg(9, 5, 2), msg(10, 5, 2)], hasMore: false, loading: false } },
      pins: { 5: [msg(10, 5, 2)] },
    },
    check(b, before) {
      const s = b.store.get();
      expect(s.messages[5].list.map((m) => m.body)).toEqual(["m9", "правка"]);
      expect(s.messages[5].list[0]).toBe(before.messages[5].list[0]);
      expect(s.chats[5].last_message?.body).toBe("правка");
      expect(s.pins[5][0].body).toBe("m10"); // pins keep their copy until pins.updated
    },
  },
  {
    type: "read",
    data: { chat_id: 5, user_id: 2, message_id: 7 },
    before: { chats: { 5: chat(5, { reads: { 2: 9, 1: 3 }, last_read: 3, unread: 4 }) } },
    check(b) {
      const c = b.store.get().chats[5];
      expect(c.reads).toEqual({ 1: 3, 2: 7 }); // also when lower than before
      expect([c.last_read, c.unread]).toEqual([3, 4]);
    },
  },
  {
    type: "typing",
    data: { chat_id: 5, user_id: 2 },
    before: { typing: { 5: { 3: 123 } } },
    check(b) {
      const marks = b.store.get().typing[5];
      expect(marks[3]).toBe(123);
      expect(marks[2]).toBeGreaterThanOrEqual(Date.now() + 4_900);
      expect(marks[2]).toBeLessThanOrEqual(Date.now() + 5_000);
    },
  },
  {
    type: "chat.updated",
    data: chat(6, {
      kind: "group",
      title: "Новая",
      unread: 9,
      last_read: 4,
      last_message: msg(4, 6, 2),
      reads: { 2: 4 },
    }),
    check(b) {
      const c = b.store.get().chats[6];
      expect([c.title, c.unread, c.last_read, c.last_message, c.reads]).toEqual(["Новая", 0, 0, null, {}]);
    },
  },
  {
    type: "chat.removed",
    data: { chat_id: 5 },
    before: {
      chats: { 5: chat(5), 6: chat(6) },
      currentChat: 5,
      messages: { 5: { list: [msg(1, 5, 2)], hasMore: false, loading: false } },
      pins: { 5: [] },
    },
    check(b) {
      const s = b.store.get();
      expect(Object.keys(s.chats)).toEqual(["6"]);
      expect(s.currentChat).toBeNull();
      expect(s.messages[5].list).toHaveLength(1);
      expect(s.pins[5]).toEqual([]);
    },
  },
  {
    type: "presence",
    data: { user_id: 2, online: true },
    check(b) {
      expect(b.store.get().users[2].online).toBe(true);
      expect(b.svc.requests).toHaveLength(0);
    },
  },
  {
    type: "user.updated",
    data: { ...user(ME, "alice", { name: "Алиса", status: "dnd" }) },
    check(b) {
      const s = b.store.get();
      expect(s.users[ME].name).toBe("Алиса");
      expect(s.me).toEqual(user(ME, "alice", { name: "Алиса", status: "dnd" }));
    },
  },
  {
    type: "call.ring",
    data: { call: { id: 3, chat_id: 5, state: "ringing", caller_id: 2, callee_id: 1 }, from: user(2, "bob") },
    check(b, before) {
      expect(b.calls.onRing).toHaveBeenCalledWith(
        { id: 3, chat_id: 5, state: "ringing", caller_id: 2, callee_id: 1 },
        user(2, "bob"),
      );
      expect(b.store.get()).toBe(before);
    },
  },
  {
    type: "call.updated",
    data: { id: 3, chat_id: 5, state: "active", caller_id: 2, callee_id: 1 },
    check(b) {
      expect(b.calls.onUpdated).toHaveBeenCalledWith({
        id: 3,
        chat_id: 5,
        state: "active",
        caller_id: 2,
        callee_id: 1,
      });
    },
  },
  {
    type: "call.ended",
    data: { id: 3 },
    check(b) {
      expect(b.calls.onEnded).toHaveBeenCalledWith(3);
    },
  },
  {
    type: "message.reactions",
    data: { chat_id: 5, message_id: 10, reactions: { "👍": [2] } },
    before: {
      chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) },
      messages: { 5: { list: [msg(9, 5, 2), msg(10, 5, 2)], hasMore: false, loading: false } },
      pins: { 5: [msg(10, 5, 2)] },
    },
    check(b) {
      const s = b.store.get();
      expect(s.messages[5].list[1].reactions).toEqual({ "👍": [2] });
      expect(s.messages[5].list[0].reactions).toEqual({});
      expect(s.chats[5].last_message?.reactions).toEqual({ "👍": [2] });
      expect(s.pins[5][0].reactions).toEqual({ "👍": [2] });
    },
  },
  {
    type: "pins.updated",
    data: { chat_id: 5, pins: [msg(4, 5, 2)] },
    before: { pins: { 5: [msg(3, 5, 2)] } },
    check(b) {
      expect(b.store.get().pins[5].map((m) => m.id)).toEqual([4]);
    },
  },
  {
    type: "voice.updated",
    data: { chat_id: 5, users: [1, 2] },
    check(b) {
      expect(b.store.get().voice[5]).toEqual([1, 2]);
    },
  },
];

describe("onEvent: one row per server event type", () => {
  it("covers every type the service sends", () => {
    expect(rows.map((r) => r.type).sort()).toEqual(
      [
        "ready",
        "message.new",
        "message.updated",
        "read",
        "typing",
        "chat.updated",
        "chat.removed",
        "presence",
        "user.updated",
        "call.ring",
        "call.updated",
        "call.ended",
        "message.reactions",
        "pins.updated",
        "voice.updated",
      ].sort(),
    );
  });

  it.each(rows.map((r) => [r.type, r] as const))("%s", async (_type, row) => {
    const b = running(row.before);
    const before = b.store.get();
    b.c.onEvent({ type: row.type, data: row.data } as never);
    await row.check(b, before);
  });

  it("ignores an unknown type", () => {
    const b = running();
    const before = b.store.get();
    b.c.onEvent({ type: "something.else", data: { chat_id: 1 } } as never);
    expect(b.store.get()).toBe(before);
  });
});

describe("read by the signed-in user", () => {
  const history = {
    // 3 from others after 5, one of them deleted, one own
    list: [msg(4, 5, 2), msg(5, 5, 2), msg(6, 5, 2), msg(7, 5, ME), msg(8, 5, 2, "x", { deleted: true }), msg(9, 5, 2)],
    hasMore: false,
    loading: false,
  };
  it.each([
    [
      "older than the last message, history loaded: recount",
      { messages: { 5: history } },
      5,
      { last_read: 5, unread: 2 },
    ],
    ["older than the last message, no history: 0", {}, 5, { last_read: 5, unread: 0 }],
    ["at the last message: 0", { messages: { 5: history } }, 12, { last_read: 12, unread: 0 }],
    ["beyond the last message: 0", { messages: { 5: history } }, 20, { last_read: 20, unread: 0 }],
    ["not above last_read: only reads", { messages: { 5: history } }, 3, { last_read: 3, unread: 7 }],
  ] as const)("%s", (_name, extra, messageId, expected) => {
    const b = running({ chats: { 5: chat(5, { last_message: msg(12, 5, 2), last_read: 3, unread: 7 }) }, ...extra });
    b.c.onEvent({ type: "read", data: { chat_id: 5, user_id: ME, message_id: messageId } });
    const c = b.store.get().chats[5];
    expect({ last_read: c.last_read, unread: c.unread }).toEqual(expected);
    expect(c.reads[ME]).toBe(messageId);
  });

  it("changes nothing for an unknown chat", () => {
    const b = running();
    const before = b.store.get().chats;
    b.c.onEvent({ type: "read", data: { chat_id: 99, user_id: ME, message_id: 5 } });
    expect(b.store.get().chats).toBe(before);
  });
});

describe("chat.updated", () => {
  it("lays every field of the event over a known chat", () => {
    const b = running({
      chats: { 5: chat(5, { kind: "group", title: "Старое", last_message: msg(3, 5, 2), unread: 2, last_read: 1 }) },
    });
    b.c.onEvent({ type: "chat.updated", data: { id: 5, title: "Новое", members: [1, 2, 3] } });
    const c = b.store.get().chats[5];
    expect([c.title, c.members, c.unread, c.last_read, c.last_message?.id, c.kind]).toEqual([
      "Новое",
      [1, 2, 3],
      2,
      1,
      3,
      "group",
    ]);
  });
});

describe("message.updated and dropMessage", () => {
  it("does not add a message that is not loaded", () => {
    const b = running({
      chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) },
      messages: { 5: { list: [msg(10, 5, 2)], hasMore: false, loading: false } },
    });
    const before = b.store.get();
    b.c.onEvent({ type: "message.updated", data: msg(3, 5, 2, "old") });
    expect(b.store.get().messages).toBe(before.messages);
    expect(b.store.get().chats).toBe(before.chats);
  });

  it("removes a deleted message; the last message becomes the last remaining one", () => {
    const b = running({
      chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) },
      messages: { 5: { list: [msg(9, 5, 2), msg(10, 5, 2)], hasMore: false, loading: false } },
      pins: { 5: [msg(10, 5, 2)] },
    });
    b.c.onEvent({ type: "message.updated", data: msg(10, 5, 2, "", { deleted: true }) });
    const s = b.store.get();
    expect(s.messages[5].list.map((m) => m.id)).toEqual([9]);
    expect(s.chats[5].last_message?.id).toBe(9);
    expect(s.pins[5].map((m) => m.id)).toEqual([10]);
    expect(b.svc.requests).toHaveLength(0);
  });

  it("deleting the only loaded message leaves no last message", () => {
    const b = running({
      chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) },
      messages: { 5: { list: [msg(10, 5, 2)], hasMore: true, loading: false } },
    });
    b.c.dropMessage(msg(10, 5, 2, "", { deleted: true }));
    expect(b.store.get().chats[5].last_message).toBeNull();
  });

  it("deleting the last message of a chat without loaded history reloads the lists", async () => {
    const b = running({ chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) } });
    b.svc.on("GET /api/users", [user(1, "alice"), user(2, "bob")]);
    b.svc.on("GET /api/chats", [chat(5, { last_message: msg(8, 5, 2), unread: 0 })]);
    b.svc.on("GET /api/calls", { direct: null, voice: [] });
    b.c.onEvent({ type: "message.updated", data: msg(10, 5, 2, "", { deleted: true }) });
    expect(b.store.get().chats[5].last_message).toBeNull();
    await settle();
    expect(b.store.get().chats[5].last_message?.id).toBe(8);
  });
});

describe("presence of an unknown user", () => {
  it("asks for the user list again and replaces users", async () => {
    const b = running();
    b.svc.on("GET /api/users", [user(1, "alice"), user(2, "bob"), user(7, "dave", { online: true })]);
    b.c.onEvent({ type: "presence", data: { user_id: 7, online: true } });
    await settle();
    expect(Object.keys(b.store.get().users)).toEqual(["1", "2", "7"]);
  });

  it("keeps users when the request fails", async () => {
    const b = running();
    b.svc.on("GET /api/users", reply(500, { error: "boom" }));
    const before = b.store.get().users;
    b.c.onEvent({ type: "presence", data: { user_id: 7, online: true } });
    await settle();
    expect(b.store.get().users).toBe(before);
  });
});

describe("refresh", () => {
  function lists(b: Built, extra: { chats?: unknown; calls?: unknown } = {}) {
    b.svc.on("GET /api/users", [user(1, "alice"), user(2, "bob", { online: true })]);
    b.svc.on("GET /api/chats", extra.chats ?? [chat(5, { unread: 3, last_message: msg(60, 5, 2) }), chat(6)]);
    b.svc.on("GET /api/calls", extra.calls ?? { direct: null, voice: [{ chat_id: 6, users: [2] }] });
  }

  it("writes the three lists in one change and keeps the open chat", async () => {
    const b = running({ currentChat: 5, chats: { 9: chat(9) } });
    lists(b);
    b.svc.on("GET /api/chats/5/messages", []);
    let changes = 0;
    b.store.subscribe(() => changes++);
    await b.c.refresh();
    const s = b.store.get();
    expect(Object.keys(s.chats)).toEqual(["5", "6"]);
    expect(s.chats[5].unread).toBe(3);
    expect(s.voice).toEqual({ 6: [2] });
    expect(s.users[2].online).toBe(true);
    expect(s.currentChat).toBe(5);
    expect(changes).toBe(2); // the lists, then the open chat's page
  });

  it("closes an open chat that is no longer listed", async () => {
    const b = running({ currentChat: 9 });
    lists(b);
    await b.c.refresh();
    expect(b.store.get().currentChat).toBeNull();
  });

  it("merges the open chat's newest page only; a closed chat's history stays as it was", async () => {
    const closed = { list: [msg(1, 6, 2)], hasMore: false, loading: false };
    const b = running({
      currentChat: 5,
      messages: { 5: { list: [msg(2, 5, 2), msg(3, 5, 2)], hasMore: true, loading: false }, 6: closed },
    });
    lists(b);
    b.svc.on("GET /api/chats/5/messages", page(5, 60, 11));
    await b.c.refresh();
    const s = b.store.get();
    expect(s.messages[5].list).toHaveLength(52); // 2, 3, then 11..60: the gap stays
    expect(s.messages[5].list.slice(0, 3).map((m) => m.id)).toEqual([2, 3, 11]);
    expect(s.messages[5].hasMore).toBe(true);
    expect(s.messages[6]).toBe(closed);
    expect(b.svc.paths()).not.toContain("GET /api/chats/6/messages");
  });

  it("hands a call that rang while offline to the call controller", async () => {
    const ringing = { id: 4, chat_id: 5, state: "ringing", caller_id: 2, callee_id: ME };
    const b = running();
    lists(b, { calls: { direct: ringing, voice: [] } });
    await b.c.refresh();
    expect(b.calls.onRing).toHaveBeenCalledWith(ringing, user(2, "bob", { online: true }));
  });

  it.each([
    ["an active call", { state: "active" }, {}],
    ["the user is the caller", { caller_id: ME, callee_id: 2 }, {}],
    ["an unknown caller", { caller_id: 77 }, {}],
    [
      "something already rings",
      {},
      { incoming: { call: { id: 1, chat_id: 1, state: "ringing", caller_id: 2, callee_id: 1 }, from: user(2) } },
    ],
  ])("does not ring for %s", async (_name, change, state) => {
    const b = running(state);
    lists(b, {
      calls: { direct: { id: 4, chat_id: 5, state: "ringing", caller_id: 2, callee_id: ME, ...change }, voice: [] },
    });
    await b.c.refresh();
    expect(b.calls.onRing).not.toHaveBeenCalled();
  });

  it("fails with the first failing request's error and changes nothing", async () => {
    const b = running({ chats: { 9: chat(9) } });
    lists(b);
    b.svc.on("GET /api/calls", reply(503, { error: "down" }));
    const before = b.store.get();
    await expect(b.c.refresh()).rejects.toMatchObject({ status: 503, code: "down" });
    expect(b.store.get()).toBe(before);
  });

  it("a ready after a reconnection reloads the lists and sets online on known users", async () => {
    const b = running({ currentChat: 5, messages: { 5: { list: [msg(59, 5, 2)], hasMore: false, loading: false } } });
    lists(b);
    b.svc.on("GET /api/chats/5/messages", page(5, 60, 59));
    b.c.onEvent({ type: "ready", data: { user: user(ME, "alice"), online: [1, 2] } });
    expect(b.store.get().users[2].online).toBe(true);
    await settle();
    expect(b.store.get().messages[5].list.map((m) => m.id)).toEqual([59, 60]);
    expect(b.warn).not.toHaveBeenCalled();
  });
});

describe("two refreshes in flight", () => {
  it("the lists of an earlier refresh that answers last do not replace the later ones", async () => {
    const b = running();
    const { deferred } = await import("./testkit");
    const first = deferred();
    let call = 0;
    b.svc.on("GET /api/users", [user(1, "alice")]);
    b.svc.on("GET /api/calls", { direct: null, voice: [] });
    b.svc.on("GET /api/chats", async () => {
      call++;
      if (call === 1) {
        await first.promise;
        return [chat(5, { unread: 1 })];
      }
      return [chat(5, { unread: 2 }), chat(6)];
    });
    const older = b.c.refresh();
    await settle(2);
    await b.c.refresh();
    first.resolve(undefined);
    await older;
    expect(Object.keys(b.store.get().chats)).toEqual(["5", "6"]);
    expect(b.store.get().chats[5].unread).toBe(2);
  });
});
