import { describe, expect, it } from "vitest";
import { checkFrame } from "../../service/validate";
import type { AppState } from "../types";
import { build, chat, deferred, msg, page, reply, settle, user } from "./testkit";

// Partial and broken records at the boundary, per record type: what the client keeps, what is laid
// over what it knows, and what is refused. Frames go through the socket's check into the controller;
// answers come from a scripted service through the real api client.

const ME = 1;
const preview = msg(40, 5, 2, "последнее", { reactions: { "👍": [1] } });
const known = chat(5, {
  kind: "group",
  title: "Команда",
  members: [1, 2],
  last_message: preview,
  last_read: 39,
  unread: 1,
  reads: { 2: 40 },
});
const base = { id: 5, kind: "group", title: "Новое имя", members: [1, 2, 3], owner: 1, avatar: "", created_at: 0 };
const bob = user(2, "bob", { name: "Боб", online: true, status: "dnd" });

function running() {
  const b = build({ token: "t1" });
  b.c.api.setToken("t1");
  b.store.set({
    me: user(ME, "alice", { name: "Алиса", online: true }),
    users: { 1: user(ME, "alice", { name: "Алиса", online: true }), 2: bob },
    chats: { 5: known },
    messages: { 5: { list: [msg(39, 5, 1), preview], hasMore: false, loading: false } },
    currentChat: 5,
    focused: true,
  });
  return b;
}

interface FrameRow {
  label: string;
  type: string;
  data: unknown;
  /** What the store holds afterwards. */
  expect: (s: AppState) => void;
}

const frames: FrameRow[] = [
  // Chat: a known chat keeps what the record does not carry well.
  {
    label: "chat.updated with the base fields only keeps the badge, the preview and the reads",
    type: "chat.updated",
    data: base,
    expect: (s) => expect(s.chats[5]).toEqual({ ...known, ...base }),
  },
  {
    label: "chat.updated with only a title lays the title over the known chat",
    type: "chat.updated",
    data: { id: 5, title: "Новое имя" },
    expect: (s) => expect(s.chats[5]).toEqual({ ...known, title: "Новое имя" }),
  },
  {
    label: "chat.updated with a broken count keeps the stored one and takes the rest",
    type: "chat.updated",
    data: { ...base, unread: "x", last_read: -1, reads: [] },
    expect: (s) => expect(s.chats[5]).toEqual({ ...known, ...base }),
  },
  {
    label: "chat.updated with members a string keeps the members and takes the rest",
    type: "chat.updated",
    data: { ...base, members: "1,2" },
    expect: (s) => expect(s.chats[5]).toEqual({ ...known, ...base, members: [1, 2] }),
  },
  {
    label: "chat.updated whose last message belongs to another chat keeps the preview",
    type: "chat.updated",
    data: { ...base, last_message: msg(77, 9, 2) },
    expect: (s) => expect(s.chats[5]).toEqual({ ...known, ...base }),
  },
  {
    label: "chat.updated of a new chat starts it with nothing read and no preview",
    type: "chat.updated",
    data: { ...base, id: 6, last_message: msg(77, 6, 2), unread: 4, last_read: 3, reads: { 2: 77 } },
    expect: (s) =>
      expect(s.chats[6]).toEqual({ ...base, id: 6, last_message: null, unread: 0, last_read: 0, reads: {} }),
  },
  {
    label: "chat.updated of a new chat with only a title is refused",
    type: "chat.updated",
    data: { id: 6, title: "Кто это" },
    expect: (s) => expect(s.chats[6]).toBeUndefined(),
  },
  // User: a known user keeps presence and status the record does not carry.
  {
    label: "user.updated with only a name lays the name over the known user",
    type: "user.updated",
    data: { id: 2, name: "Роберт" },
    expect: (s) => expect(s.users[2]).toEqual({ ...bob, name: "Роберт" }),
  },
  {
    label: "user.updated without online and status keeps both",
    type: "user.updated",
    data: { id: 2, nick: "bob", name: "Боб", avatar: "a1" },
    expect: (s) => expect(s.users[2]).toEqual({ ...bob, avatar: "a1" }),
  },
  {
    label: "user.updated with name null keeps the name and takes the rest",
    type: "user.updated",
    data: { ...bob, name: null, online: false },
    expect: (s) => expect(s.users[2]).toEqual({ ...bob, online: false }),
  },
  {
    label: "user.updated of the signed-in user with only a name keeps the rest of me",
    type: "user.updated",
    data: { id: ME, name: "Алиса К." },
    expect: (s) => expect(s.me).toEqual(user(ME, "alice", { name: "Алиса К.", online: true })),
  },
  {
    label: "user.updated of a new user without a nick is refused",
    type: "user.updated",
    data: { id: 3, name: "Кэрол" },
    expect: (s) => expect(s.users[3]).toBeUndefined(),
  },
  {
    label: "user.updated of a new user takes natural empties for what it lacks",
    type: "user.updated",
    data: { id: 3, nick: "carol", name: "Кэрол" },
    expect: (s) => expect(s.users[3]).toEqual({ id: 3, nick: "carol", name: "Кэрол", status: "", online: false }),
  },
  // Message: a held message keeps what the update does not carry.
  {
    label: "message.updated without reactions keeps the reactions and takes the new text",
    type: "message.updated",
    data: { ...preview, body: "исправлено", edited_at: 50_000, reactions: undefined },
    expect: (s) => {
      const edited = { ...preview, body: "исправлено", edited_at: 50_000 };
      expect(s.messages[5].list[1]).toEqual(edited);
      expect(s.chats[5].last_message).toEqual(edited);
    },
  },
  {
    label: "message.updated with only the text lays it over the held message",
    type: "message.updated",
    data: { id: 40, chat_id: 5, body: "исправлено" },
    expect: (s) => expect(s.messages[5].list[1]).toEqual({ ...preview, body: "исправлено" }),
  },
  {
    label: "message.updated with only the deleted mark removes the message",
    type: "message.updated",
    data: { id: 40, chat_id: 5, deleted: true },
    expect: (s) => {
      expect(s.messages[5].list.map((m) => m.id)).toEqual([39]);
      expect(s.chats[5].last_message?.id).toBe(39);
    },
  },
  {
    label: "message.updated of a message not held, without its whole record, adds nothing",
    type: "message.updated",
    data: { id: 38, chat_id: 5, body: "старое" },
    expect: (s) => expect(s.messages[5].list.map((m) => m.id)).toEqual([39, 40]),
  },
  // Message: ids the service never issues are refused, and no read mark follows.
  ...[
    ["0", "0"],
    ["-0", "-0"],
    ["-5", "-5"],
  ].map(([name, raw]) => ({
    label: `message.new with sender id ${name} is refused`,
    type: "message.new",
    data: { ...msg(41, 5, 2, "от никого"), sender_id: `@${raw}@` },
    expect: (s: AppState) => expect(s.chats[5]).toBe(known),
  })),
  {
    label: "message.new with id 0 is refused",
    type: "message.new",
    data: msg(0, 5, 2),
    expect: (s) => expect(s.chats[5]).toBe(known),
  },
];

describe("partial and broken frames", () => {
  it.each(frames)("$label", async ({ type, data, expect: check }) => {
    const b = running();
    b.svc.on("POST /api/chats/:id/read", {});
    // As the socket hands it on: parsed from the frame's text, then checked.
    const text = JSON.stringify({ type, data }).replace(/"@(-?\d+)@"/, "$1");
    const event = checkFrame(JSON.parse(text), () => {});
    if (event) b.c.onEvent(event);
    await settle();
    check(b.store.get());
    // No read mark for a record that was refused (the service answers 400 to an id it never issued).
    expect(b.svc.paths("POST").filter((p) => p.endsWith("/read"))).toEqual([]);
  });
});

describe("list answers", () => {
  const broken: [string, unknown][] = [
    ["every entry broken", [{ id: "a", kind: 7 }]],
    ["a lone null", [null]],
    ["not an array", { 0: chat(5) }],
  ];

  it.each(broken)("a chat list with %s fails the refresh and keeps the list and the open chat", async (_, body) => {
    const b = running();
    b.svc.on("GET /api/users", [user(ME, "alice"), bob]);
    b.svc.on("GET /api/calls", { direct: null, voice: [] });
    b.svc.on("GET /api/chats", body);
    const before = b.store.get();
    await expect(b.c.refresh()).rejects.toMatchObject({ code: "bad_reply" });
    expect(b.store.get().chats).toBe(before.chats);
    expect(b.store.get().currentChat).toBe(5);
  });

  it.each([
    ["users", "GET /api/users", [{ id: 2 }]],
    ["calls", "GET /api/calls", { direct: null, voice: [{ chat_id: "5" }] }],
  ])("%s whose entries are all broken fail the refresh and keep the lists", async (_, route, body) => {
    const b = running();
    b.svc.on("GET /api/users", [user(ME, "alice"), bob]);
    b.svc.on("GET /api/chats", [chat(5)]);
    b.svc.on("GET /api/calls", { direct: null, voice: [] });
    b.svc.on(route, body);
    const before = b.store.get();
    await expect(b.c.refresh()).rejects.toMatchObject({ code: "bad_reply" });
    expect(b.store.get()).toBe(before);
  });

  it("an empty list is an answer, and a list with one good entry keeps it", async () => {
    const b = running();
    b.svc.on("GET /api/users", [null, bob]);
    b.svc.on("GET /api/chats", []);
    b.svc.on("GET /api/calls", { direct: null, voice: [] });
    await b.c.refresh();
    expect(b.store.get().chats).toEqual({});
    expect(b.store.get().users).toEqual({ 2: bob });
  });

  it("search and message pages whose entries are all broken fail", async () => {
    const b = running();
    b.svc.on("GET /api/search", [{ id: 1 }]);
    b.svc.on("GET /api/chats/:id/messages", [{ id: 1, kind: "poll" }]);
    await expect(b.c.api.search("x")).rejects.toMatchObject({ code: "bad_reply" });
    await expect(b.c.api.messages(5)).rejects.toMatchObject({ code: "bad_reply" });
  });
});

describe("history pages with a dropped record", () => {
  // 160 messages in chat 8, ids 1..160; `spoiled` ids are sent with an unknown kind.
  function history(spoiled: number[]) {
    const b = build({ token: "t1" });
    b.c.api.setToken("t1");
    b.store.set({ me: user(ME, "alice"), chats: { 8: chat(8, { kind: "group" }) } });
    b.svc.on("GET /api/chats/:id/pins", []);
    b.svc.on("POST /api/chats/:id/read", {});
    b.svc.on("GET /api/chats/:id/messages", (req: { query: URLSearchParams }) => {
      const before = Number(req.query.get("before")) || 161;
      const limit = Number(req.query.get("limit"));
      const top = before - 1;
      const list = top < 1 ? [] : page(8, top, Math.max(1, top - limit + 1));
      return list.map((m) => (spoiled.includes(m.id) ? { ...m, kind: "poll" } : m));
    });
    return b;
  }
  const asked = (b: ReturnType<typeof build>) =>
    b.svc.requests.filter((r) => r.path.endsWith("/messages")).map((r) => Number(r.query.get("before")));

  it.each([
    ["in the middle of an older page", [90]],
    ["as the oldest of an older page", [61]],
    ["as the oldest of the chat", [1]],
  ])("one dropped %s: every other message is still reached", async (_, spoiled) => {
    const b = history(spoiled);
    await b.c.openChat(8);
    for (let i = 0; i < 6 && b.store.get().messages[8]?.hasMore; i++) await b.c.loadOlder(8);
    const held = b.store.get().messages[8];
    expect(held.hasMore).toBe(false);
    expect(held.list.map((m) => m.id)).toEqual(
      Array.from({ length: 160 }, (_, i) => i + 1).filter((id) => !spoiled.includes(id)),
    );
    expect(asked(b)).toEqual([0, 111, 61, 11]);
  });
});

describe("a 401 signs out only the session whose token it answered", () => {
  it("a 401 to a request of the earlier token leaves the new session alone", async () => {
    const b = running();
    const gate = deferred<void>();
    b.svc.on("GET /api/users", async () => {
      await gate.promise;
      return reply(401, { error: "unauthorized" });
    });
    const late = b.c.api.users().catch(() => {});
    b.c.api.setToken("t2");
    gate.resolve();
    await late;
    await settle();
    expect(b.c.api.token).toBe("t2");
    b.svc.on("GET /api/users", reply(401, { error: "unauthorized" }));
    await b.c.api.users().catch(() => {});
    await settle();
    expect(b.c.api.token).toBeNull();
  });
});
