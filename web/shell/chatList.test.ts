import { describe, expect, it } from "vitest";
import type { Chat, Message, SearchHit } from "../service/types";
import { badgeText, chatPreview, emptyListNote, knownHits, listChats } from "./chatList";

function msg(id: number, chatId: number, at: number): Message {
  return {
    id,
    chat_id: chatId,
    sender_id: 2,
    kind: "text",
    body: "m" + id,
    created_at: at,
    deleted: false,
    reply_to: null,
    reactions: {},
  };
}

function chat(id: number, fields: Partial<Chat> = {}): Chat {
  return {
    id,
    kind: "group",
    title: "chat " + id,
    members: [1, 2],
    owner: 1,
    avatar: "",
    created_at: 0,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
    ...fields,
  };
}

const byId = (...chats: Chat[]) => Object.fromEntries(chats.map((c) => [c.id, c]));
const titleOf = (c: Chat) => (c.kind === "saved" ? "Избранное" : c.title);
const ids = (chats: Record<number, Chat>, query = "") => listChats(chats, titleOf, query).map((e) => e.chat.id);

describe("chat list order", () => {
  it("puts the saved chat first, then the newest activity, equal times by ascending id", () => {
    const chats = byId(
      chat(7, { last_message: msg(1, 7, 500) }),
      chat(3, { kind: "saved", created_at: 1 }),
      chat(5, { created_at: 900 }), // no message: its own creation counts
      chat(9, { last_message: msg(2, 9, 500) }),
      chat(2, { last_message: msg(3, 2, 800) }),
    );
    expect(ids(chats)).toEqual([3, 5, 2, 7, 9]);
  });

  it("moves a chat to the top when a new message arrives in it", () => {
    const before = byId(chat(1, { last_message: msg(1, 1, 100) }), chat(2, { last_message: msg(2, 2, 200) }));
    expect(ids(before)).toEqual([2, 1]);
    const after = { ...before, 1: { ...before[1], last_message: msg(3, 1, 300) } };
    expect(ids(after)).toEqual([1, 2]);
  });

  it.each([
    ["", [1, 2, 3]],
    ["  ", [1, 2, 3]],
    ["К", [2, 3]],
    [" команда ", [2]],
    ["zzz", []],
  ])("filters titles by %j, case-insensitively, one letter is enough", (query, expected) => {
    const chats = byId(
      chat(1, { title: "Друзья", created_at: 3 }),
      chat(2, { title: "Команда", created_at: 2 }),
      chat(3, { title: "Кино", created_at: 1 }),
    );
    expect(ids(chats, query)).toEqual(expected);
  });
});

describe("chat item contents", () => {
  const withMessage = chat(4, { last_message: msg(9, 4, 1) });

  it.each([
    ["typing beats a voice room", { 5: Date.now() + 5000 }, [1, 2], "печатает…", true],
    ["a voice room with users", {}, [1, 2], "🔊 в голосовой: 2", false],
    ["an empty voice room falls through to the message", {}, [], "last", false],
    ["no marks at all", undefined, undefined, "last", false],
  ])("%s", (_name, typing, voice, text, isTyping) => {
    expect(chatPreview(withMessage, typing, voice, () => "last")).toEqual({ text, typing: isTyping });
  });

  it("describes an empty saved chat; other empty chats show the (empty) message preview", () => {
    expect(chatPreview(chat(1, { kind: "saved" }), {}, undefined, () => "").text).toBe(
      "Заметки, картинки и пересланное",
    );
    expect(chatPreview(chat(2), {}, undefined, () => "").text).toBe("");
  });

  it.each([
    [0, null],
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [120, "99+"],
  ])("badge for %i unread", (unread, expected) => {
    expect(badgeText(unread)).toBe(expected);
  });
});

describe("list area notes and hits", () => {
  const hit = (id: number, chatId: number): SearchHit => ({
    id,
    chat_id: chatId,
    sender_id: 2,
    body: "x",
    created_at: 0,
  });

  it("keeps only hits of known chats, in the order received", () => {
    expect(knownHits([hit(3, 2), hit(1, 99), hit(2, 1)], byId(chat(1), chat(2))).map((h) => h.id)).toEqual([3, 2]);
  });

  it.each([
    ["nothing listed, query typed", 0, null, "zz", "Ничего не нашлось"],
    ["nothing listed, two spaces typed", 0, null, "  ", "Ничего не нашлось"],
    ["nothing listed, empty field", 0, null, "", "Чатов пока нет. Нажми ✎, чтобы написать другу или создать группу."],
    ["nothing listed, empty hits", 0, [], "zz", "Ничего не нашлось"],
    ["nothing listed but hits", 0, [hit(1, 1)], "zz", null],
    ["chats listed", 2, null, "", null],
  ] as const)("%s", (_name, count, hits, query, expected) => {
    expect(emptyListNote(count, hits === null ? null : [...hits], query)).toBe(expected);
  });
});
