import { describe, expect, it } from "vitest";
import type { User } from "../../service/types";
import { applyHint, hintQuery, mentionHints, moveHint } from "./hints";

function user(id: number, nick: string, name = ""): User {
  return { id, nick, name, status: "", online: false };
}

describe("hint query", () => {
  it.each([
    ["@", 1, ""],
    ["hi @al", 6, "al"],
    ["(@bo", 4, "bo"],
    ["@Алиса", 6, "Алиса"],
    ["@a.b-c_d", 8, "a.b-c_d"],
    ["@" + "x".repeat(32), 33, "x".repeat(32)],
    ["@alice rest", 3, "al"],
  ])("%j with the caret at %i asks for %j", (text, caret, query) => {
    expect(hintQuery(text, caret)).toBe(query);
  });

  it.each([
    ["mail@host", 9],
    ["_@a", 3],
    ["7@a", 3],
    ["@" + "x".repeat(33), 34],
    ["@al ice", 7],
    ["no at", 5],
  ])("%j with the caret at %i asks for nothing", (text, caret) => {
    expect(hintQuery(text, caret)).toBeNull();
  });
});

describe("hint candidates", () => {
  const users = {
    1: user(1, "me"),
    2: user(2, "alice", "Алиса"),
    3: user(3, "bob", "Боб"),
    4: user(4, "alex"),
    5: user(5, "carol", "Alba"),
    6: user(6, "dan"),
    7: user(7, "eve"),
    8: user(8, "frank"),
    9: { ...user(9, "gil"), name: undefined as unknown as string },
  };

  it("offers the other known members in stored order, at most six", () => {
    const chat = { members: [9, 1, 3, 42, 2, 4, 5, 6, 7, 8] };
    expect(mentionHints(chat, 1, users, "").map((u) => u.id)).toEqual([9, 3, 2, 4, 5, 6]);
  });

  it("matches the start of the nick or the name, ignoring case", () => {
    const chat = { members: [1, 2, 3, 4, 5] };
    expect(mentionHints(chat, 1, users, "AL").map((u) => u.nick)).toEqual(["alice", "alex", "carol"]);
    expect(mentionHints(chat, 1, users, "бо").map((u) => u.nick)).toEqual(["bob"]);
    expect(mentionHints(chat, 1, users, "ice")).toEqual([]);
  });

  it("offers nobody in the saved chat", () => {
    expect(mentionHints({ members: [1] }, 1, users, "")).toEqual([]);
  });
});

describe("choosing a hint", () => {
  it("replaces the query by the nick and a space and keeps the rest of the word", () => {
    expect(applyHint("hi @alxyz there", 6, "al", "alice")).toEqual({ text: "hi @alice xyz there", caret: 10 });
    expect(applyHint("@", 1, "", "bob")).toEqual({ text: "@bob ", caret: 5 });
  });

  it("inserts the nick of a hint found by its name", () => {
    expect(applyHint("@Али", 4, "Али", "alice").text).toBe("@alice ");
  });

  it("moves the highlight with wrapping at both ends", () => {
    expect([moveHint(0, 1, 3), moveHint(2, 1, 3), moveHint(0, -1, 3), moveHint(1, -1, 3)]).toEqual([1, 0, 2, 0]);
  });
});
