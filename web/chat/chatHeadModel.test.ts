import { describe, expect, it } from "vitest";
import type { Chat, User } from "../service/types";
import { chatPeer, chatSubtitle, membersText, pluralForm } from "./chatHeadModel";

const user = (id: number, name: string, online = false, status: "" | "dnd" = ""): User => ({
  id,
  nick: "u" + id,
  name,
  online,
  status,
});

const chat = (kind: Chat["kind"], members: number[]): Chat => ({
  id: 5,
  kind,
  title: "Команда",
  members,
  owner: 1,
  avatar: "",
  created_at: 0,
  last_message: null,
  last_read: 0,
  unread: 0,
  reads: {},
});

describe("Russian count forms", () => {
  it.each([
    [1, "one"],
    [21, "one"],
    [101, "one"],
    [11, "many"],
    [111, "many"],
    [2, "few"],
    [3, "few"],
    [4, "few"],
    [22, "few"],
    [104, "few"],
    [12, "many"],
    [13, "many"],
    [14, "many"],
    [112, "many"],
    [0, "many"],
    [5, "many"],
    [20, "many"],
    [25, "many"],
  ])("%i → %s", (n, form) => {
    expect(pluralForm(n)).toBe(form);
  });

  it("counts group members", () => {
    expect([21, 12, 3, 1, 5].map(membersText)).toEqual([
      "21 участник",
      "12 участников",
      "3 участника",
      "1 участник",
      "5 участников",
    ]);
  });
});

describe("subtitle", () => {
  const users = {
    1: user(1, "Я", true),
    2: user(2, "Боб", true),
    3: user(3, "Кэрол", true, "dnd"),
    4: user(4, "", false),
  };

  it.each([
    ["direct, peer online", chat("direct", [1, 2]), "в сети"],
    ["direct, peer in do-not-disturb", chat("direct", [1, 3]), "не беспокоить"],
    ["direct, peer offline", chat("direct", [1, 4]), "не в сети"],
    ["direct, peer unknown", chat("direct", [1, 77]), "не в сети"],
    ["saved", chat("saved", [1]), "только для тебя: заметки, картинки и пересланное"],
    ["group", chat("group", [1, 2, 3]), "3 участника"],
  ])("%s", (_name, c, text) => {
    expect(chatSubtitle(c, 1, users, {})).toEqual({ text, typing: false });
  });

  it("lists those typing in ascending order of user id, before anything else", () => {
    const group = chat("group", [1, 2, 3, 4]);
    expect(chatSubtitle(group, 1, users, { 3: 9e12 })).toEqual({ text: "Кэрол печатает…", typing: true });
    expect(chatSubtitle(group, 1, users, { 4: 9e12, 2: 9e12, 3: 9e12 }).text).toBe("Боб, Кэрол, u4 печатают…");
    expect(chatSubtitle(chat("direct", [1, 77]), 1, users, { 77: 9e12 }).text).toBe("Кто-то печатает…");
  });

  it("finds the peer of direct chats only", () => {
    expect(chatPeer(chat("direct", [1, 2]), 1, users)?.id).toBe(2);
    expect(chatPeer(chat("direct", [1, 77]), 1, users)).toBeUndefined();
    expect(chatPeer(chat("group", [1, 2]), 1, users)).toBeUndefined();
  });
});
