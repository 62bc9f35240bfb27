import { describe, expect, it, vi } from "vitest";
import { build, chat, msg, user } from "../state/controller/testkit";
import type { AppState } from "../state/types";
import { BAD, checkFrame, checkReply, replyChecks, type Check } from "./validate";
import { RealtimeSocket } from "./realtime";

// The shape checks at the service boundary: for every record type what is dropped, what is
// defaulted, and that a dropped record leaves the store as it was while the rest of its frame applies.

const goodUser = { id: 2, nick: "bob", name: "Боб", avatar: "", status: "", online: true };
const goodMessage = {
  id: 11,
  chat_id: 5,
  sender_id: 2,
  kind: "text",
  body: "привет",
  created_at: 1000,
  deleted: false,
  reply_to: null,
  reactions: { "👍": [1, 2] },
};
const goodChat = {
  id: 5,
  kind: "group",
  title: "Команда",
  members: [1, 2],
  owner: 1,
  avatar: "",
  created_at: 1,
  last_message: null,
  last_read: 0,
  unread: 0,
  reads: { "2": 10 },
};
const goodCall = { id: 31, chat_id: 4, state: "ringing", caller_id: 2, callee_id: 1 };
const huge = (n: number, bad?: unknown) => {
  const list: unknown[] = Array.from({ length: n }, (_, i) => i + 1);
  if (bad !== undefined) list[n - 1] = bad;
  return list;
};

const without = (record: Record<string, unknown>, field: string) => {
  const copy = { ...record };
  delete copy[field];
  return copy;
};

interface Row {
  /** The record type and what is wrong with it. */
  label: string;
  check: Check<unknown>;
  input: unknown;
  /** BAD: dropped; otherwise the record as checked. */
  expected: unknown;
  /** Nothing to report: no field was dropped or replaced. */
  quiet?: boolean;
}

const rows: Row[] = [
  // User
  { label: "User null", check: replyChecks.user, input: null, expected: BAD },
  { label: "User array", check: replyChecks.user, input: [goodUser], expected: BAD },
  ...["id", "nick", "name"].map((field) => ({
    label: `User ${field} of the wrong type`,
    check: replyChecks.user,
    input: { ...goodUser, [field]: null },
    expected: BAD,
  })),
  ...["id", "nick", "name"].map((field) => ({
    label: `User without ${field}`,
    check: replyChecks.user,
    input: without(goodUser, field),
    expected: BAD,
  })),
  { label: "User id not an integer", check: replyChecks.user, input: { ...goodUser, id: 2.5 }, expected: BAD },
  {
    label: "User bad status and online fall back",
    check: replyChecks.user,
    input: { ...goodUser, status: 7, online: "yes" },
    expected: { ...goodUser, status: "", online: false },
  },
  {
    label: "User avatar of the wrong type is left out",
    check: replyChecks.user,
    input: { ...goodUser, avatar: {} },
    expected: without(goodUser, "avatar"),
  },
  {
    label: "User extra fields are not kept",
    check: replyChecks.user,
    input: { ...goodUser, admin: true, __proto__: 1 },
    expected: goodUser,
    quiet: true,
  },

  // Message
  { label: "Message null", check: replyChecks.message, input: null, expected: BAD },
  ...(["id", "chat_id", "sender_id", "kind", "body", "created_at", "deleted", "reply_to"] as const).map((field) => ({
    label: `Message ${field} of the wrong type`,
    check: replyChecks.message,
    input: { ...goodMessage, [field]: { bad: 1 } },
    expected: BAD,
  })),
  ...(["id", "chat_id", "sender_id", "kind", "body", "created_at", "deleted", "reply_to"] as const).map((field) => ({
    label: `Message without ${field}`,
    check: replyChecks.message,
    input: without(goodMessage, field),
    expected: BAD,
  })),
  { label: "Message unknown kind", check: replyChecks.message, input: { ...goodMessage, kind: "poll" }, expected: BAD },
  {
    label: "Message infinite time",
    check: replyChecks.message,
    input: { ...goodMessage, created_at: "1e999" },
    expected: BAD,
  },
  {
    label: "Message time beyond any date",
    check: replyChecks.message,
    input: { ...goodMessage, created_at: 1e20 },
    expected: BAD,
  },
  {
    label: "Message edited_at beyond any date is left out",
    check: replyChecks.message,
    input: { ...goodMessage, edited_at: -1e300 },
    expected: goodMessage,
  },
  {
    label: "Message at the last instant a date holds",
    check: replyChecks.message,
    input: { ...goodMessage, created_at: 8.64e15 },
    expected: { ...goodMessage, created_at: 8.64e15 },
    quiet: true,
  },
  {
    label: "Message bad reactions fall back to none",
    check: replyChecks.message,
    input: { ...goodMessage, reactions: { "👍": [1, null] } },
    expected: { ...goodMessage, reactions: {} },
  },
  {
    label: "Message without reactions has none",
    check: replyChecks.message,
    input: without(goodMessage, "reactions"),
    expected: { ...goodMessage, reactions: {} },
    quiet: true,
  },
  {
    label: "Message bad edited_at is left out",
    check: replyChecks.message,
    input: { ...goodMessage, edited_at: "yesterday" },
    expected: goodMessage,
  },
  {
    label: "Message extra fields are not kept",
    check: replyChecks.message,
    input: { ...goodMessage, html: "<b>" },
    expected: goodMessage,
    quiet: true,
  },
  {
    label: "Message with 100,000 reactors",
    check: replyChecks.message,
    input: { ...goodMessage, reactions: { x: huge(100_000) } },
    expected: { ...goodMessage, reactions: { x: huge(100_000) } },
    quiet: true,
  },

  // Chat
  { label: "Chat null", check: replyChecks.chat, input: null, expected: BAD },
  ...(["id", "kind", "members", "owner", "created_at"] as const).map((field) => ({
    label: `Chat ${field} of the wrong type`,
    check: replyChecks.chat,
    input: { ...goodChat, [field]: "1,2" },
    expected: BAD,
  })),
  ...(["id", "kind", "members", "owner", "created_at"] as const).map((field) => ({
    label: `Chat without ${field}`,
    check: replyChecks.chat,
    input: without(goodChat, field),
    expected: BAD,
  })),
  {
    label: "Chat members holding a null",
    check: replyChecks.chat,
    input: { ...goodChat, members: [1, null] },
    expected: BAD,
  },
  {
    label: "Chat bad read state falls back to nothing read",
    check: replyChecks.chat,
    input: { ...goodChat, last_message: { id: "x" }, last_read: -0.5, unread: -3, reads: [], title: null, avatar: 5 },
    expected: { ...goodChat, last_message: null, last_read: 0, unread: 0, reads: {}, title: "", avatar: "" },
  },
  {
    label: "Chat extra fields are not kept",
    check: replyChecks.chat,
    input: { ...goodChat, secret: 1 },
    expected: goodChat,
    quiet: true,
  },
  {
    label: "Chat with 200,000 members",
    check: replyChecks.chat,
    input: { ...goodChat, members: huge(200_000) },
    expected: { ...goodChat, members: huge(200_000) },
    quiet: true,
  },
  {
    label: "Chat with 200,000 members, the last bad",
    check: replyChecks.chat,
    input: { ...goodChat, members: huge(200_000, "x") },
    expected: BAD,
  },

  // Calls
  { label: "Call null", check: replyChecks.callJoin, input: null, expected: BAD },
  { label: "Call join without token", check: replyChecks.callJoin, input: { join: { url: "u" } }, expected: BAD },
  {
    label: "Call record of the wrong shape is left out",
    check: replyChecks.callJoin,
    input: { call: { id: "1" }, join: { url: "u", token: "t" } },
    expected: { join: { url: "u", token: "t" } },
  },
  {
    label: "Calls overview: bad rooms dropped, bad direct call none",
    check: replyChecks.calls,
    input: { direct: { id: 1 }, voice: [{ chat_id: 3, users: [1] }, null, { chat_id: 4, users: "1" }] },
    expected: { direct: null, voice: [{ chat_id: 3, users: [1] }] },
  },

  // Lists from REST: bad elements dropped, the rest kept.
  {
    label: "Users list with a null",
    check: replyChecks.users,
    input: [goodUser, null, { id: 3 }],
    expected: [goodUser],
  },
  { label: "Users list not an array", check: replyChecks.users, input: { 0: goodUser }, expected: BAD },
  {
    label: "Messages page of 50,000",
    check: replyChecks.messages,
    input: Array.from({ length: 50_000 }, (_, i) => ({ ...goodMessage, id: i + 1 })),
    expected: Array.from({ length: 50_000 }, (_, i) => ({ ...goodMessage, id: i + 1 })),
    quiet: true,
  },
];

describe("record checks", () => {
  it.each(rows)("$label", ({ check, input, expected, quiet }) => {
    const warn = vi.fn();
    const result = checkReply("test", check, input, warn);
    expect(result).toEqual(expected);
    // Every drop or fallback is reported, once.
    expect(warn).toHaveBeenCalledTimes(quiet ? 0 : 1);
  });

  it("keeps a reaction key named __proto__ as a plain key", () => {
    const input = JSON.parse(
      '{"id":1,"chat_id":5,"sender_id":2,"kind":"text","body":"","created_at":1,"deleted":false,"reply_to":null,"reactions":{"__proto__":[1]}}',
    );
    const result = checkReply("test", replyChecks.message, input, () => {}) as { reactions: Record<string, number[]> };
    expect(Object.getPrototypeOf(result.reactions)).toBe(Object.prototype);
    expect(Object.keys(result.reactions)).toEqual(["__proto__"]);
  });
});

// Frames through the checks into the controller: the store before and after.

const ME = 1;

function running(state: Partial<AppState> = {}) {
  const b = build();
  b.store.set({
    me: user(ME, "alice"),
    users: { 1: user(1, "alice"), 2: user(2, "bob", { name: "Боб" }) },
    chats: { 5: chat(5, { kind: "group", members: [1, 2], last_message: msg(10, 5, 2) }) },
    messages: { 5: { list: [msg(10, 5, 2)], hasMore: false, loading: false } },
    pins: { 5: [msg(10, 5, 2)] },
    voice: { 5: [2] },
    ...state,
  });
  return b;
}

interface FrameRow {
  label: string;
  type: string;
  data: unknown;
  /** What of the store the frame changes anyway; nothing when the whole record was dropped. */
  applied?: (s: AppState, before: AppState) => void;
}

const frames: FrameRow[] = [
  {
    label: "pins.updated whose list holds null keeps the good pins",
    type: "pins.updated",
    data: { chat_id: 5, pins: [null, { ...goodMessage, id: 10, chat_id: 5 }] },
    applied: (s) => expect(s.pins[5].map((m) => m.id)).toEqual([10]),
  },
  { label: "pins.updated without a list", type: "pins.updated", data: { chat_id: 5, pins: null } },
  { label: "call.ring from an empty caller", type: "call.ring", data: { call: goodCall, from: {} } },
  { label: "message.new with a string id", type: "message.new", data: { ...goodMessage, id: "11" } },
  { label: "message.updated null", type: "message.updated", data: null },
  {
    label: "message.reactions with a number for users",
    type: "message.reactions",
    data: { chat_id: 5, message_id: 10, reactions: { "👍": 2 } },
  },
  { label: "read with a text id", type: "read", data: { chat_id: 5, user_id: 2, message_id: "10" } },
  { label: "typing without a user", type: "typing", data: { chat_id: 5 } },
  { label: "presence with a text flag", type: "presence", data: { user_id: 2, online: "no" } },
  { label: "voice.updated with users an object", type: "voice.updated", data: { chat_id: 5, users: { 0: 1 } } },
  { label: "chat.removed with a null id", type: "chat.removed", data: { chat_id: null } },
  { label: "call.updated with an array", type: "call.updated", data: [goodCall] },
  { label: "call.ended without an id", type: "call.ended", data: {} },
  {
    label: "ready with a malformed own record still sets who is online",
    type: "ready",
    data: { user: { id: ME, name: 5 }, online: [2, "x"] },
    applied: (s, before) => {
      expect(s.me).toBe(before.me);
      expect(s.users[2].online).toBe(true);
    },
  },
];

describe("malformed frames", () => {
  it.each(frames)("$label", ({ type, data, applied }) => {
    const b = running();
    const before = b.store.get();
    const warn = vi.fn();
    const checked = checkFrame({ type, data }, warn);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toContain(`"${type}"`);
    if (!applied) {
      expect(checked).toBeNull();
      return;
    }
    expect(checked).not.toBeNull();
    if (checked) b.c.onEvent(checked);
    const after = b.store.get();
    applied(after, before);
    // Only the slices the frame is about have changed.
    for (const slice of ["chats", "messages"] as const) expect(after[slice]).toBe(before[slice]);
  });

  it("a well-formed frame passes unwarned and unknown types pass unchanged", () => {
    const warn = vi.fn();
    expect(checkFrame({ type: "user.updated", data: goodUser }, warn)).toEqual({
      type: "user.updated",
      data: goodUser,
    });
    const odd = { type: "something.new", data: 1 };
    expect(checkFrame(odd, warn)).toBe(odd);
    expect(warn).not.toHaveBeenCalled();
  });

  it("the socket drops a malformed frame with one warning and hands on the next one", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let current: { onmessage: ((e: { data: unknown }) => void) | null } | null = null;
    class Fake {
      readyState = 1;
      onopen = null;
      onmessage: ((e: { data: unknown }) => void) | null = null;
      onclose = null;
      onerror = null;
      constructor() {
        // eslint-disable-next-line @typescript-eslint/no-this-alias
        current = this;
      }
      send() {}
      close() {}
    }
    const events: string[] = [];
    const socket = new RealtimeSocket({
      url: "wss://svc.test/api/ws",
      token: "t",
      onEvent: (e) => events.push(e.type),
      onStatus: () => {},
      WebSocketImpl: Fake,
      onlineSource: null,
    });
    socket.start();
    const receive = (frame: unknown) => current?.onmessage?.({ data: JSON.stringify(frame) });
    receive({ type: "pins.updated", data: { chat_id: 5, pins: "none" } });
    receive({ type: "user.updated", data: goodUser });
    socket.stop();
    expect(events).toEqual(["user.updated"]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][0])).toContain('"pins.updated"');
    warn.mockRestore();
  });
});
