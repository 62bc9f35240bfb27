import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppState } from "../types";
import { AppStore } from "../store";
import type { Message } from "../../service/types";
import { PAGE_SIZE } from "./constants";
import { build, chat, deferred, flush, msg, page, reply, settle, user, type Built } from "./testkit";

// onMessage's decisions, mentions, typing, read marks, paging and jumps.

const ME = 1;

function running(state: Partial<AppState> = {}, meStatus: "" | "dnd" = ""): Built {
  const b = build();
  b.store.set({
    me: user(ME, "alice", { status: meStatus }),
    users: { 1: user(1, "alice"), 2: user(2, "bob", { name: "Боб" }), 3: user(3, "carol") },
    chats: {
      5: chat(5, { members: [1, 2], last_message: msg(10, 5, 2), last_read: 10 }),
      6: chat(6, { kind: "group", title: "Команда", members: [1, 2, 3], last_message: msg(20, 6, 3), last_read: 20 }),
    },
    focused: true,
    ...state,
  });
  b.svc.on("POST /api/chats/:id/read", {});
  return b;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("onMessage: own / other × visible × do-not-disturb × mention", () => {
  type Outcome = {
    unread: number;
    lastRead: number;
    sound: "message" | "mention" | null;
    notified: string | null;
    readMark: boolean;
  };
  const rows: [string, { own: boolean; visible: boolean; dnd: boolean; mention: boolean }, Outcome][] = [
    [
      "own, visible",
      { own: true, visible: true, dnd: false, mention: false },
      { unread: 0, lastRead: 11, sound: null, notified: null, readMark: false },
    ],
    [
      "own, not visible",
      { own: true, visible: false, dnd: false, mention: false },
      { unread: 0, lastRead: 11, sound: null, notified: null, readMark: false },
    ],
    [
      "own, not visible, dnd",
      { own: true, visible: false, dnd: true, mention: false },
      { unread: 0, lastRead: 11, sound: null, notified: null, readMark: false },
    ],
    [
      "own, mentioning oneself",
      { own: true, visible: false, dnd: false, mention: true },
      { unread: 0, lastRead: 11, sound: null, notified: null, readMark: false },
    ],
    [
      "other, visible",
      { own: false, visible: true, dnd: false, mention: false },
      { unread: 0, lastRead: 11, sound: null, notified: null, readMark: true },
    ],
    [
      "other, visible, mention",
      { own: false, visible: true, dnd: false, mention: true },
      { unread: 0, lastRead: 11, sound: null, notified: null, readMark: true },
    ],
    [
      "other, visible, dnd",
      { own: false, visible: true, dnd: true, mention: false },
      { unread: 0, lastRead: 11, sound: null, notified: null, readMark: true },
    ],
    [
      "other, not visible",
      { own: false, visible: false, dnd: false, mention: false },
      { unread: 1, lastRead: 10, sound: "message", notified: "Боб", readMark: false },
    ],
    [
      "other, not visible, mention",
      { own: false, visible: false, dnd: false, mention: true },
      { unread: 1, lastRead: 10, sound: "mention", notified: "Боб упоминает тебя", readMark: false },
    ],
    [
      "other, not visible, dnd",
      { own: false, visible: false, dnd: true, mention: false },
      { unread: 1, lastRead: 10, sound: null, notified: null, readMark: false },
    ],
    [
      "other, not visible, dnd, mention",
      { own: false, visible: false, dnd: true, mention: true },
      { unread: 1, lastRead: 10, sound: "mention", notified: "Боб упоминает тебя", readMark: false },
    ],
  ];

  it.each(rows)("%s", async (_name, when, expected) => {
    const b = running({ currentChat: when.visible ? 5 : null }, when.dnd ? "dnd" : "");
    const body = when.mention ? "эй, @Alice!" : "привет";
    b.c.onMessage(msg(11, 5, when.own ? ME : 2, body));
    await settle(2);
    const c = b.store.get().chats[5];
    expect(c.last_message?.id).toBe(11);
    expect({ unread: c.unread, lastRead: c.last_read }).toEqual({
      unread: expected.unread,
      lastRead: expected.lastRead,
    });
    const sound = b.sounds.playMentionSound.mock.calls.length
      ? "mention"
      : b.sounds.playMessageSound.mock.calls.length
        ? "message"
        : null;
    expect(sound).toBe(expected.sound);
    expect(b.sounds.playMentionSound.mock.calls.length + b.sounds.playMessageSound.mock.calls.length).toBe(
      sound ? 1 : 0,
    );
    expect(b.bridge.requestAttention).toHaveBeenCalledTimes(expected.sound ? 1 : 0);
    if (expected.notified === null) expect(b.bridge.sendNotification).not.toHaveBeenCalled();
    else expect(b.bridge.sendNotification).toHaveBeenCalledWith(expected.notified, body);
    expect(b.svc.paths("POST")).toEqual(expected.readMark ? ["POST /api/chats/5/read"] : []);
    if (expected.readMark) expect(b.svc.requests[0].body).toEqual({ message_id: 11 });
  });

  it("the open chat without focus counts and notifies; the focus then sends one read mark", async () => {
    const b = running({ currentChat: 5, focused: false });
    b.c.onMessage(msg(11, 5, 2, "hi"));
    expect(b.store.get().chats[5].unread).toBe(1);
    expect(b.bridge.sendNotification).toHaveBeenCalledTimes(1);
    b.win.dispatchEvent(new Event("focus"));
    b.win.dispatchEvent(new Event("focus"));
    await settle(2);
    expect(b.store.get().focused).toBe(true);
    expect(b.store.get().chats[5]).toMatchObject({ unread: 0, last_read: 11 });
    expect(b.svc.paths("POST")).toEqual(["POST /api/chats/5/read"]);
    b.win.dispatchEvent(new Event("blur"));
    expect(b.store.get().focused).toBe(false);
  });

  it("merges into a loaded history, removes the sender's typing mark, keeps others' marks", () => {
    const b = running({
      messages: { 5: { list: [msg(9, 5, 2), msg(10, 5, 2)], hasMore: true, loading: false } },
      typing: { 5: { 2: Date.now() + 4000, 3: Date.now() + 4000 } },
    });
    b.c.onMessage(msg(11, 5, 2));
    const s = b.store.get();
    expect(s.messages[5]).toMatchObject({ hasMore: true, loading: false });
    expect(s.messages[5].list.map((m) => m.id)).toEqual([9, 10, 11]);
    expect(Object.keys(s.typing[5])).toEqual(["3"]);
  });

  it("a message for an unknown chat is dropped and the chat list reloaded, with the service's counts", async () => {
    const b = running();
    b.svc.on("GET /api/chats", [chat(5), chat(6), chat(7, { unread: 4, last_message: msg(30, 7, 2) })]);
    b.c.onMessage(msg(30, 7, 2));
    expect(b.store.get().chats[7]).toBeUndefined();
    await settle();
    expect(b.store.get().chats[7]).toMatchObject({ unread: 4 });
    expect(b.sounds.playMessageSound).not.toHaveBeenCalled();
  });

  it("notification titles: group, system, direct; the body is the preview as plain text", () => {
    const b = running();
    b.c.onMessage(msg(21, 6, 3, "<b>жирный</b> & @bob"));
    b.c.onMessage(msg(22, 6, 3, JSON.stringify({ event: "joined", user_id: 2 }), { kind: "system" }));
    b.c.onMessage(
      msg(23, 6, 2, JSON.stringify({ file: "f", name: "отчёт.pdf", size: 1, mime: "x" }), { kind: "file" }),
    );
    b.c.onMessage(msg(12, 5, 2, "@alice."));
    expect(b.bridge.sendNotification.mock.calls).toEqual([
      ["Команда: carol", "<b>жирный</b> & @bob"],
      ["Команда", "Боб теперь в группе"],
      ["Команда: Боб", "📎 отчёт.pdf"],
      ["Боб упоминает тебя", "@alice."],
    ]);
  });

  it("a record that is already the chat's last message (a reply and its event) counts and notifies once", () => {
    const b = running();
    b.c.onMessage(msg(11, 5, 2));
    b.c.onMessage(msg(11, 5, 2));
    expect(b.store.get().chats[5].unread).toBe(1);
    expect(b.bridge.sendNotification).toHaveBeenCalledTimes(1);
  });

  it("the user's own message from another device moves last_read and never notifies", () => {
    const b = running({}, "");
    b.c.onMessage(msg(15, 5, ME, "@alice"));
    expect(b.store.get().chats[5]).toMatchObject({ last_read: 15, unread: 0 });
    expect(b.bridge.sendNotification).not.toHaveBeenCalled();
  });
});

describe("mentions", () => {
  it.each([
    ["@alice", "alice", true],
    ["@ALICE", "alice", true],
    ["привет, @Alice!", "alice", true],
    ["(@alice)", "alice", true],
    ["@alice...", "alice", true],
    ["@alice-.-", "alice", true],
    ["«@alice»", "alice", true],
    ["mail alice@alice.ru", "alice", false],
    ["x@alice", "alice", false],
    ["_@alice", "alice", false],
    ["@alicex", "alice", false],
    ["@@alice", "alice", true],
    ["@al", "al", true],
    ["@a", "a", false],
    ["@" + "a".repeat(32), "a".repeat(32), true],
    ["@" + "a".repeat(33), "a".repeat(33), false],
    ["@Саша", "саша", true],
    ["Саша@Саша", "саша", false],
    ["ну, @ЁЖИК-", "ёжик", true],
    ["@маша_2", "маша_2", true],
  ])("%j mentions %j: %s", (text, nick, expected) => {
    const b = running();
    b.store.set({ me: user(ME, nick) });
    b.c.onMessage(msg(11, 5, 2, text));
    expect(b.sounds.playMentionSound).toHaveBeenCalledTimes(expected ? 1 : 0);
    expect(b.sounds.playMessageSound).toHaveBeenCalledTimes(expected ? 0 : 1);
  });

  it("files, GIFs, calls and system messages never mention; image captions do", () => {
    const b = running({}, "dnd");
    const kinds: Partial<Message>[] = [
      { kind: "file", body: JSON.stringify({ name: "@alice", file: "f", size: 1, mime: "" }) },
      { kind: "gif", body: JSON.stringify({ url: "https://x/", title: "@alice", w: 1, h: 1 }) },
      { kind: "call", body: "@alice" },
      { kind: "system", body: "@alice" },
    ];
    kinds.forEach((k, i) => b.c.onMessage(msg(11 + i, 5, 2, "", k)));
    expect(b.sounds.playMentionSound).not.toHaveBeenCalled();
    b.c.onMessage(
      msg(20, 5, 2, JSON.stringify({ file: "f", caption: "смотри @alice", w: 1, h: 1 }), { kind: "image" }),
    );
    expect(b.sounds.playMentionSound).toHaveBeenCalledTimes(1);
    expect(b.bridge.sendNotification).toHaveBeenCalledWith("Боб упоминает тебя", "🖼 смотри @alice");
  });
});

describe("typing", () => {
  it("sends at most one frame per 3,000 ms for all chats", () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const b = build({ token: null });
    b.c.api.setToken("t");
    b.c.start();
    const s = b.socket();
    b.c.typing(5);
    vi.advanceTimersByTime(2_999);
    b.c.typing(5);
    b.c.typing(6);
    expect(s.sent).toEqual([{ type: "typing", chat_id: 5 }]);
    vi.advanceTimersByTime(1);
    b.c.typing(6);
    expect(s.sent).toEqual([
      { type: "typing", chat_id: 5 },
      { type: "typing", chat_id: 6 },
    ]);
  });

  it("remembers the time also without a socket", () => {
    vi.useFakeTimers({ now: 5_000_000 });
    const b = build();
    b.c.typing(5);
    expect(b.c.lastTyping).toBe(5_000_000);
    b.c.api.setToken("t");
    b.c.start();
    b.c.typing(5);
    expect(b.socket().sent).toEqual([]);
  });

  it("marks live 5,000 ms and are pruned on the 1,000 ms tick after they expire", () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const b = build();
    b.c.api.setToken("t");
    b.c.start();
    b.store.set({ chats: { 5: chat(5) } });
    b.c.onEvent({ type: "typing", data: { chat_id: 5, user_id: 2 } });
    vi.advanceTimersByTime(300);
    b.c.onEvent({ type: "typing", data: { chat_id: 6, user_id: 3 } });
    expect(b.store.get().typing[5][2]).toBe(1_005_000);
    let changes = 0;
    b.store.subscribe(() => changes++);
    vi.advanceTimersByTime(4_700 - 1); // 1_004_999: nothing expired, the store is not touched
    expect(changes).toBe(0);
    vi.advanceTimersByTime(1_000); // tick at 1_005_000: chat 5's mark expires, chat 6's stays
    expect(changes).toBe(1);
    expect(b.store.get().typing).toEqual({ 5: {}, 6: { 3: 1_005_300 } });
    vi.advanceTimersByTime(1_000);
    expect(b.store.get().typing).toEqual({ 5: {}, 6: {} });
    expect(changes).toBe(2);
  });

  it("the pruning stops with logout", async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const b = build();
    b.c.api.setToken("t");
    b.c.start();
    expect(vi.getTimerCount()).toBe(1);
    b.svc.on("POST /api/logout", {});
    void b.c.logout(true);
    expect(vi.getTimerCount()).toBe(0);
    expect(b.c.typingTimer).toBeNull();
  });
});

describe("read marks", () => {
  it("markCurrentRead does nothing without focus or open chat, and sends nothing for a read chat", async () => {
    const b = running({ currentChat: null });
    b.c.markCurrentRead();
    b.store.set({ currentChat: 5, focused: false });
    b.c.markCurrentRead();
    b.store.set({
      focused: true,
      chats: { ...b.store.get().chats, 5: chat(5, { last_message: msg(10, 5, 2), last_read: 10, unread: 3 }) },
    });
    b.c.markCurrentRead();
    await settle(2);
    expect(b.svc.requests).toHaveLength(0);
    expect(b.store.get().chats[5].unread).toBe(0);
  });

  // Messages from others into the open, focused chat while its read mark is on its way: the marks
  // asked for meanwhile wait, then only the newest follows, and the service ends with the newest.
  it.each([
    ["the first mark answers", 200, [12, 13, 14], [[11], [14]]],
    ["the first mark fails", 500, [12, 13], [[11], [13]]],
    ["nothing arrives meanwhile", 200, [], [[11]]],
  ] as const)("read marks while one is on its way: %s", async (_name, status, meanwhile, expected) => {
    const b = running({ currentChat: 5 });
    const gates: ReturnType<typeof deferred<void>>[] = [];
    let serviceMark = 10;
    b.svc.on("POST /api/chats/:id/read", async (req: { body: unknown }) => {
      const gate = deferred();
      gates.push(gate);
      await gate.promise;
      const answer = gates.length === 1 ? status : 200;
      if (answer === 200) serviceMark = (req.body as { message_id: number }).message_id;
      return reply(answer, {});
    });
    b.c.onMessage(msg(11, 5, 2, "раз"));
    for (const id of meanwhile) b.c.onMessage(msg(id, 5, 2, "ещё"));
    await settle(2);
    expect(gates).toHaveLength(1);
    const newest = meanwhile.length ? meanwhile[meanwhile.length - 1] : 11;
    expect(b.store.get().chats[5]).toMatchObject({ last_read: newest, unread: 0 });
    for (let i = 0; i < expected.length; i++) {
      await settle(4);
      gates[i]?.resolve(undefined);
    }
    await settle(6);
    expect(
      b.svc.requests
        .filter((r) => r.path === "/api/chats/5/read")
        .map((r) => [(r.body as { message_id: number }).message_id]),
    ).toEqual(expected);
    expect(serviceMark).toBe(status === 200 || meanwhile.length ? newest : 10);
    // The chain has ended: the next message is sent at once.
    b.c.onMessage(msg(20, 5, 2, "потом"));
    await settle(2);
    expect(gates).toHaveLength(expected.length + 1);
  });

  it("a failing read mark is ignored", async () => {
    const b = running({
      currentChat: 5,
      chats: { 5: chat(5, { last_message: msg(12, 5, 2), last_read: 10, unread: 2 }) },
    });
    b.svc.on("POST /api/chats/:id/read", reply(500, { error: "x" }));
    b.c.markCurrentRead();
    await settle();
    expect(b.store.get().chats[5]).toMatchObject({ last_read: 12, unread: 0 });
  });

  it("markChatRead sends the mark again for a chat that is already read and passes failures on", async () => {
    const b = running();
    await b.c.markChatRead(5);
    expect(b.svc.requests.map((r) => [r.path, r.body])).toEqual([["/api/chats/5/read", { message_id: 10 }]]);
    b.svc.on("POST /api/chats/:id/read", reply(500, { error: "boom" }));
    await expect(b.c.markChatRead(5)).rejects.toMatchObject({ code: "boom" });
  });
});

describe("updateTitle", () => {
  it("shows the unread total in the title and hands it to the badge only when it changes", () => {
    const b = running();
    b.store.set({ chats: { 5: chat(5, { unread: 2 }), 6: chat(6, { unread: 3 }) } });
    expect(b.doc.title).toBe("Vyntra (5)");
    expect(b.bridge.updateUnreadBadge).toHaveBeenLastCalledWith(5);
    const titles = b.bridge.setWindowTitle.mock.calls.length;
    const badges = b.bridge.updateUnreadBadge.mock.calls.length;
    b.store.set({ status: "online" });
    expect(b.bridge.setWindowTitle.mock.calls.length).toBe(titles);
    expect(b.bridge.updateUnreadBadge.mock.calls.length).toBe(badges);
    b.store.set({ chats: { 5: chat(5) } });
    expect(b.doc.title).toBe("Vyntra");
    expect(b.bridge.updateUnreadBadge).toHaveBeenLastCalledWith(0);
  });

  it("keeps the total right when other listeners change other chats during a message's notification", () => {
    const store = new AppStore();
    const bump = (id: number, to: number) => {
      let done = false;
      return () => {
        const s = store.get();
        if (done || s.chats[5]?.unread !== 1) return;
        done = true;
        store.set({ chats: { ...s.chats, [id]: { ...s.chats[id], unread: to } } });
      };
    };
    store.subscribe(bump(6, 7)); // subscribed before the controller's listener
    const b = build({ deps: { store } });
    b.store.set({
      me: user(ME, "alice"),
      chats: { 5: chat(5, { last_message: msg(10, 5, 2), last_read: 10 }), 6: chat(6), 7: chat(7) },
      focused: true,
    });
    b.c.onMessage(msg(11, 5, 2));
    expect(Object.values(store.get().chats).map((c) => c.unread)).toEqual([1, 7, 0]);
    expect(b.doc.title).toBe("Vyntra (8)");
    store.subscribe(bump(7, 2)); // a listener after the controller's
    b.c.onEvent({ type: "read", data: { chat_id: 6, user_id: ME, message_id: 50 } });
    expect(b.doc.title).toBe("Vyntra (3)");
    expect(b.bridge.updateUnreadBadge).toHaveBeenLastCalledWith(3);
  });

  it("a viewer window never sets the title or the badge", () => {
    const b = build({ deps: { viewer: true } });
    b.store.set({ chats: { 5: chat(5, { unread: 2 }) } });
    expect(b.bridge.setWindowTitle).not.toHaveBeenCalled();
    expect(b.bridge.updateUnreadBadge).not.toHaveBeenCalled();
  });
});

describe("openChat and paging", () => {
  it("loads the pins once and the newest page, then marks read", async () => {
    const b = running({ chats: { 5: chat(5, { last_message: msg(60, 5, 2), last_read: 10, unread: 5 }) } });
    b.svc.on("GET /api/chats/5/pins", [msg(3, 5, 2)]);
    b.svc.on("GET /api/chats/5/messages", (req: { query: URLSearchParams }) => {
      expect(req.query.get("before")).toBe("0");
      expect(req.query.get("limit")).toBe("50");
      return page(5, 60, 11);
    });
    await b.c.openChat(5);
    await settle(2);
    const s = b.store.get();
    expect(s.currentChat).toBe(5);
    expect(s.pins[5].map((m) => m.id)).toEqual([3]);
    expect(s.messages[5]).toMatchObject({ hasMore: true, loading: false });
    expect(s.messages[5].list.map((m) => m.id)).toEqual(Array.from({ length: 50 }, (_, i) => 11 + i));
    expect(s.chats[5]).toMatchObject({ unread: 0, last_read: 60 });
    await b.c.openChat(null);
    await b.c.openChat(5);
    expect(b.svc.paths("GET")).toEqual(["GET /api/chats/5/pins", "GET /api/chats/5/messages"]);
  });

  it.each([
    [PAGE_SIZE, true],
    [PAGE_SIZE - 1, false],
    [0, false],
  ])("a first page of %i messages sets hasMore %s", async (size, hasMore) => {
    const b = running();
    b.svc.on("GET /api/chats/5/messages", size ? page(5, 100, 100 - size + 1) : []);
    await b.c.loadLatest(5);
    expect(b.store.get().messages[5]).toMatchObject({ hasMore, loading: false });
    expect(b.store.get().messages[5].list).toHaveLength(size);
  });

  it.each([
    [PAGE_SIZE, true],
    [PAGE_SIZE - 1, false],
  ])("an older page of %i messages sets hasMore %s", async (size, hasMore) => {
    const b = running({ messages: { 5: { list: [msg(100, 5, 2)], hasMore: true, loading: false } } });
    b.svc.on("GET /api/chats/5/messages", (req: { query: URLSearchParams }) => {
      expect(req.query.get("before")).toBe("100");
      return page(5, 99, 99 - size + 1);
    });
    await b.c.loadOlder(5);
    expect(b.store.get().messages[5]).toMatchObject({ hasMore, loading: false });
    expect(b.store.get().messages[5].list).toHaveLength(size + 1);
  });

  it("loadOlder refuses while loading or without more, and a failure leaves it ready for another try", async () => {
    const b = running({ messages: { 5: { list: [msg(100, 5, 2)], hasMore: true, loading: false } } });
    const gate = deferred();
    b.svc.on("GET /api/chats/5/messages", async () => {
      await gate.promise;
      return reply(500, { error: "boom" });
    });
    const first = b.c.loadOlder(5);
    expect(b.store.get().messages[5].loading).toBe(true);
    await b.c.loadOlder(5); // refused at once
    gate.resolve(undefined);
    await expect(first).resolves.toBeUndefined();
    expect(b.store.get().messages[5]).toMatchObject({ hasMore: true, loading: false });
    expect(b.svc.requests).toHaveLength(1);
    b.store.set({ messages: { 5: { list: [msg(100, 5, 2)], hasMore: false, loading: false } } });
    await b.c.loadOlder(5);
    expect(b.svc.requests).toHaveLength(1);
  });

  it("openChat of a chat whose history fails to load leaves it open, unread and unmarked", async () => {
    const b = running({ chats: { 5: chat(5, { last_message: msg(60, 5, 2), last_read: 10, unread: 5 }) } });
    b.svc.on("GET /api/chats/5/messages", reply(500, { error: "boom" }));
    await expect(b.c.openChat(5)).rejects.toMatchObject({ code: "boom" });
    await settle(2);
    expect(b.store.get().currentChat).toBe(5);
    expect(b.store.get().chats[5].unread).toBe(5);
    expect(b.svc.paths("POST")).toEqual([]);
  });

  it("a message that arrives while the first page is on its way is kept", async () => {
    const b = running({ chats: { 5: chat(5, { last_message: msg(60, 5, 2), last_read: 60 }) } });
    const gate = deferred();
    b.svc.on("GET /api/chats/5/messages", async () => {
      await gate.promise;
      return page(5, 60, 59);
    });
    const open = b.c.openChat(5);
    await flush();
    b.c.onMessage(msg(61, 5, 2));
    gate.resolve(undefined);
    await open;
    expect(b.store.get().messages[5].list.map((m) => m.id)).toEqual([59, 60, 61]);
  });
});

describe("jumpTo", () => {
  function deepChat(b: Built, oldest: number) {
    // Messages 1..newest; pages of 50 below `before`.
    const newest = 5000;
    b.svc.on("GET /api/chats/5/messages", (req: { query: URLSearchParams }) => {
      const before = Number(req.query.get("before"));
      const top = before === 0 ? newest : before - 1;
      const bottom = Math.max(oldest, top - PAGE_SIZE + 1);
      return top < oldest ? [] : page(5, top, bottom);
    });
    b.svc.on("GET /api/chats/5/pins", []);
  }

  it("loads older pages until the message is there and sets the jump", async () => {
    vi.useFakeTimers({ now: 42_000, toFake: ["Date"] });
    const b = running({ chats: { 5: chat(5, { last_message: msg(5000, 5, 2), last_read: 5000 }) } });
    deepChat(b, 1);
    await b.c.jumpTo(5, 4850);
    expect(b.store.get().jump).toEqual({ chatId: 5, id: 4850, at: 42_000 });
    expect(b.store.get().currentChat).toBe(5);
    expect(b.svc.paths("GET").filter((p) => p.endsWith("/messages"))).toHaveLength(4); // newest + 3 older
  });

  it("gives up after 40 older pages and sets no jump", async () => {
    const b = running({ chats: { 5: chat(5, { last_message: msg(5000, 5, 2), last_read: 5000 }) } });
    deepChat(b, 1);
    await b.c.jumpTo(5, 5000 - 50 * 41 - 10);
    const history = b.svc.requests.filter((r) => r.path.endsWith("/messages"));
    expect(history).toHaveLength(41); // the newest page and 40 older ones
    expect(b.store.get().jump).toBeNull();
    expect(b.store.get().messages[5].list).toHaveLength(50 * 41);
  });

  it("stops when the history has no more and sets nothing", async () => {
    const b = running({ currentChat: 5, messages: { 5: { list: [msg(10, 5, 2)], hasMore: false, loading: false } } });
    await b.c.jumpTo(5, 3);
    expect(b.svc.requests).toHaveLength(0);
    expect(b.store.get().jump).toBeNull();
  });

  it("a message already loaded jumps without a request", async () => {
    const b = running({
      currentChat: 5,
      messages: { 5: { list: [msg(3, 5, 2), msg(10, 5, 2)], hasMore: true, loading: false } },
    });
    await b.c.jumpTo(5, 3);
    expect(b.store.get().jump).toMatchObject({ chatId: 5, id: 3 });
    expect(b.svc.requests).toHaveLength(0);
  });
});

describe("sending, pins, reactions and chat actions", () => {
  it("send and forward put the reply through onMessage; a failure goes to the caller", async () => {
    const b = running();
    b.svc.on("POST /api/chats/5/messages", (req: { body: unknown }) => {
      expect(req.body).toEqual({ body: "привет", reply_to: 9 });
      return msg(11, 5, ME, "привет");
    });
    b.svc.on("POST /api/messages/:id/forward", (req: { body: unknown }, [id]: string[]) => {
      expect([id, req.body]).toEqual(["11", { chat_id: 6 }]);
      return msg(21, 6, ME, "привет", { fwd_from: ME });
    });
    await b.c.send(5, "привет", 9);
    await b.c.forward(11, 6);
    expect(b.store.get().chats[5]).toMatchObject({ last_read: 11, unread: 0 });
    expect(b.store.get().chats[6].last_message?.id).toBe(21);
    b.svc.on("POST /api/chats/5/messages", reply(403, { error: "not_member" }));
    await expect(b.c.send(5, "x")).rejects.toMatchObject({ status: 403, code: "not_member" });
  });

  it("send completes once the own copy arrives as an event, before the answer; another message does not complete it", async () => {
    const b = running();
    const answer = deferred<Message>();
    b.svc.on("POST /api/chats/5/messages", () => answer.promise);
    let done = false;
    const sent = b.c.send(5, "привет").then(() => (done = true));
    await flush();
    b.c.onEvent({ type: "message.new", data: msg(11, 5, 2, "привет") });
    b.c.onEvent({ type: "message.new", data: msg(12, 5, ME, "другое") });
    await flush();
    expect(done).toBe(false);
    b.c.onEvent({ type: "message.new", data: msg(13, 5, ME, "привет") });
    await flush();
    expect(done).toBe(true);
    answer.resolve(msg(13, 5, ME, "привет"));
    await sent;
    expect(b.store.get().chats[5].last_message?.id).toBe(13);
  });

  it("an edit completes once its change arrives as an event, before the answer; a failure without it goes to the caller", async () => {
    const b = running();
    b.c.onEvent({ type: "message.new", data: msg(13, 5, ME, "привет") });
    const answer = deferred<unknown>();
    let done = false;
    const edited = b.c.untilEdited(answer.promise, 5, 13, "пока").then(() => (done = true));
    b.c.onEvent({ type: "message.updated", data: msg(13, 5, ME, "иначе") });
    await flush();
    expect(done).toBe(false);
    b.c.onEvent({ type: "message.updated", data: msg(13, 5, ME, "пока") });
    await flush();
    expect(done).toBe(true);
    answer.reject(new Error("late"));
    await edited;
    await expect(b.c.untilEdited(Promise.reject(new Error("refused")), 5, 13, "снова")).rejects.toThrow("refused");
  });

  it("togglePin pins and unpins with the whole new list as reply; isPinned reads the loaded pins", async () => {
    const b = running({ pins: {} });
    const m = msg(10, 5, 2);
    expect(b.c.isPinned(m)).toBe(false);
    b.svc.on("POST /api/chats/5/pins", [m]);
    b.svc.on("DELETE /api/chats/5/pins/10", []);
    await b.c.togglePin(m);
    expect(b.c.isPinned(m)).toBe(true);
    await b.c.togglePin(m);
    expect(b.c.isPinned(m)).toBe(false);
    expect(b.svc.paths()).toEqual(["POST /api/chats/5/pins", "DELETE /api/chats/5/pins/10"]);
  });

  it("react switches the user's reaction and remembers an emoji switched on", async () => {
    const b = running();
    b.svc.on("POST /api/messages/:id/reactions", {});
    await b.c.react(msg(10, 5, 2, "", { reactions: { "👍": [2] } }), "👍");
    await b.c.react(msg(10, 5, 2, "", { reactions: { "👍": [2, ME] } }), "👍");
    expect(b.svc.requests.map((r) => r.body)).toEqual([
      { emoji: "👍", on: true },
      { emoji: "👍", on: false },
    ]);
    expect(b.rememberEmoji.mock.calls).toEqual([["👍"]]);
  });

  it("savedChatId finds the chat of kind saved", () => {
    const b = running();
    expect(b.c.savedChatId()).toBeNull();
    b.store.set({ chats: { ...b.store.get().chats, 8: chat(8, { kind: "saved", members: [ME] }) } });
    expect(b.c.savedChatId()).toBe(8);
  });

  it("openDirect and createGroup feed the reply as chat.updated and open the chat", async () => {
    const b = running();
    b.svc.on("POST /api/chats/direct", chat(9, { members: [1, 3], unread: 4, last_message: msg(1, 9, 3) }));
    b.svc.on("POST /api/chats/group", (req: { body: unknown }) => {
      expect(req.body).toEqual({ title: "Новая", member_ids: [2, 3] });
      return chat(10, { kind: "group", title: "Новая", members: [1, 2, 3] });
    });
    b.svc.on("GET /api/chats/:id/messages", []);
    b.svc.on("GET /api/chats/:id/pins", []);
    await b.c.openDirect(3);
    expect(b.store.get().currentChat).toBe(9);
    expect(b.store.get().chats[9]).toMatchObject({ unread: 0, last_message: null });
    await b.c.createGroup("Новая", [2, 3]);
    expect(b.store.get().currentChat).toBe(10);
    expect(b.store.get().messages[10].list).toEqual([]);
  });

  it("a created group whose first page fails to load is still created and open", async () => {
    const b = running();
    b.svc.on("POST /api/chats/group", chat(10, { kind: "group", title: "Новая", members: [1, 2, 3] }));
    b.svc.on("GET /api/chats/:id/messages", reply(500, { error: "internal" }));
    b.svc.on("GET /api/chats/:id/pins", []);
    await expect(b.c.createGroup("Новая", [2, 3])).resolves.toBeUndefined();
    expect(b.store.get().currentChat).toBe(10);
    expect(b.store.get().chats[10]).toBeDefined();
    expect(b.svc.requests.filter((r) => r.method === "POST")).toHaveLength(1);
  });

  it("setDnd, setAvatar and setChatAvatar feed the reply back as events", async () => {
    const b = running();
    b.svc.on("PATCH /api/me", (req: { body: { status: string } }) =>
      user(ME, "alice", { status: req.body.status as "" }),
    );
    b.svc.on("DELETE /api/me/avatar", user(ME, "alice", { avatar: "" }));
    b.svc.on("POST /api/me/avatar", user(ME, "alice", { avatar: "av1" }));
    b.svc.on(
      "POST /api/chats/6/avatar",
      chat(6, {
        kind: "group",
        title: "Команда",
        avatar: "g1",
        members: [1, 2, 3],
        last_message: msg(20, 6, 3),
        last_read: 20,
      }),
    );
    await b.c.setDnd(true);
    expect(b.store.get().me?.status).toBe("dnd");
    await b.c.setDnd(false);
    expect(b.store.get().me?.status).toBe("");
    await b.c.setAvatar(new Blob(["x"], { type: "image/webp" }));
    expect(b.store.get().users[ME].avatar).toBe("av1");
    await b.c.setAvatar(null);
    expect(b.store.get().me?.avatar).toBe("");
    await b.c.setChatAvatar(6, new Blob(["x"], { type: "image/webp" }));
    expect(b.store.get().chats[6]).toMatchObject({ avatar: "g1", last_message: { id: 20 } });
    expect(b.svc.requests.map((r) => r.body).slice(0, 2)).toEqual([{ status: "dnd" }, { status: "" }]);
  });

  it("leaveChat and deleteGroup only ask the service", async () => {
    const b = running();
    b.svc.on("DELETE /api/chats/6/members/1", {});
    b.svc.on("DELETE /api/chats/6", {});
    const before = b.store.get();
    await b.c.leaveChat(6);
    await b.c.deleteGroup(6);
    expect(b.svc.paths()).toEqual(["DELETE /api/chats/6/members/1", "DELETE /api/chats/6"]);
    expect(b.store.get()).toBe(before);
  });
});
