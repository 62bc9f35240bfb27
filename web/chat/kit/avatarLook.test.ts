import { describe, expect, it } from "vitest";
import type { User } from "../../service/types";
import { avatarColor, avatarColors, avatarInitials, avatarLabel, presenceLook } from "./avatarLook";

const user = (fields: Partial<User>): User => ({ id: 1, nick: "nick", name: "", status: "", online: false, ...fields });

describe("avatarLabel", () => {
  it.each([
    ["the name", user({ name: "Анна", nick: "anna" }), undefined, "Анна"],
    ["the nick when the name is empty", user({ name: "", nick: "anna" }), "ignored", "anna"],
    ["the title without a user", undefined, "Рабочий чат", "Рабочий чат"],
    ["an empty title stays empty", null, "", ""],
    ["? without a user or title", undefined, undefined, "?"],
  ])("%s", (_, u, title, label) => expect(avatarLabel(u, title)).toBe(label));
});

describe("avatarInitials", () => {
  it.each([
    ["Cyrillic with extra spaces", "  анна   мария петрова ", "АМ"],
    ["one word", "ivan", "I"],
    ["tabs and line breaks", "a\tb\nc", "AB"],
    ["empty", "", ""],
    ["white space only", "   ", ""],
    ["?", "?", "?"],
    ["an emoji outside the basic plane keeps its surrogate pair", "😀 smile", "😀S"],
    ["a ZWJ family gives its first person", "👨‍👩‍👧 семья", "👨С"],
    ["a flag gives its first regional letter", "🇷🇺 Россия", "🇷Р"],
    ["an astral letter is upper-cased", "𐐨 word", "𐐀W"],
    ["ß upper-cases to SS", "ßa", "SS"],
    // Characters that draw nothing are passed over to the first one that shows.
    ["a right-to-left override before the name", "\u202Eанна мария", "АМ"],
    ["zero-width and joining marks before words", "\u200B\u200Divan \uFEFF\u2066petrov", "IP"],
    ["control characters before a word", "\u0007\u001Bbob", "B"],
    ["a word of invisible characters only is no word", "\u202E\u200F ivan petrov", "IP"],
    ["nothing visible at all", "\u202E\u2069", ""],
  ])("%s", (_, label, initials) => expect(avatarInitials(label)).toBe(initials));

  it("never leaves a lone surrogate", () => {
    const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    for (const label of ["😀", "🧑‍💻 dev", "🏳️‍🌈 x", "𝒜𝒷 𝒸"]) expect(avatarInitials(label)).not.toMatch(lone);
  });
});

describe("avatarColor", () => {
  it("has eight colours in a fixed order", () => {
    expect(avatarColors).toEqual([
      "#2F6B4F",
      "#B5652B",
      "#5B5FA8",
      "#A8445B",
      "#2F7A8C",
      "#7A6A2F",
      "#6B3F8C",
      "#3F7A3A",
    ]);
  });

  it.each([
    ["a user by id", user({ id: 9, name: "Длинное Имя" }), "Длинное Имя", "#B5652B"],
    ["id 0", user({ id: 0 }), "nick", "#2F6B4F"],
    ["id 15", user({ id: 15 }), "x", "#3F7A3A"],
    ["an empty label without a user", undefined, "", "#2F6B4F"],
    ["a six-letter title", undefined, "Группа", "#6B3F8C"],
    ["length counts UTF-16 units", undefined, "😀😀", "#2F7A8C"],
    ["a negative id stays in the palette", user({ id: -1 }), "x", "#3F7A3A"],
  ])("%s", (_, u, label, colour) => expect(avatarColor(u, label)).toBe(colour));
});

describe("presenceLook", () => {
  it.each([
    [true, "", "presence on", "В сети"],
    [true, "dnd", "presence dnd", "Не беспокоить"],
    [false, "", "presence", "Не в сети"],
    [false, "dnd", "presence", "Не в сети"],
    [true, undefined, "presence on", "В сети"],
  ])("online %s, status %s", (online, status, className, tooltip) =>
    expect(presenceLook(online, status)).toEqual({ className, tooltip }),
  );
});
