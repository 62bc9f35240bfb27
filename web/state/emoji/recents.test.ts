import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EMOJI_RECENT_KEY, recentEmoji, rememberEmoji } from "./recents";

const stored = () => JSON.parse(localStorage.getItem(EMOJI_RECENT_KEY) ?? "null") as unknown;
const distinct = (n: number) => Array.from({ length: n }, (_, i) => String.fromCodePoint(0x1f400 + i));

describe("recently used emoji", () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => localStorage.clear());

  it("puts the newest first and moves a used one to the front without duplicating it", () => {
    rememberEmoji("😀");
    rememberEmoji("🔥");
    rememberEmoji("👍");
    rememberEmoji("😀");
    expect(recentEmoji()).toEqual(["😀", "👍", "🔥"]);
    expect(stored()).toEqual(["😀", "👍", "🔥"]);
  });

  it("keeps 32: the 33rd distinct emoji pushes the oldest out", () => {
    const emoji = distinct(33);
    emoji.forEach(rememberEmoji);
    const list = recentEmoji();
    expect(list).toHaveLength(32);
    expect(list[0]).toBe(emoji[32]);
    expect(list).not.toContain(emoji[0]);
    expect(list).toContain(emoji[1]);
  });

  it("keeps a sequence with joiners and selectors as one entry", () => {
    rememberEmoji("🧑\u200D💻");
    rememberEmoji("❤\uFE0F");
    rememberEmoji("🧑\u200D💻");
    expect(recentEmoji()).toEqual(["🧑\u200D💻", "❤\uFE0F"]);
  });

  it.each<[string, string | null, string[]]>([
    ["nothing stored", null, []],
    ["an object", "{}", []],
    ["text that is not JSON", "😀,🔥", []],
    ["a JSON text", '"😀"', []],
    ["null", "null", []],
    ["entries that are not texts", JSON.stringify(["😀", 5, null, { e: "x" }, ["🔥"], "👍"]), ["😀", "👍"]],
    ["40 texts", JSON.stringify(distinct(40)), distinct(32)],
  ])("reads %s as the valid part only", (_, value, expected) => {
    if (value !== null) localStorage.setItem(EMOJI_RECENT_KEY, value);
    expect(recentEmoji()).toEqual(expected);
  });

  it("replaces a damaged stored value on the next use", () => {
    localStorage.setItem(EMOJI_RECENT_KEY, "{broken");
    rememberEmoji("🔥");
    expect(stored()).toEqual(["🔥"]);
  });

  it("cuts a stored list that is too long when an emoji is remembered", () => {
    localStorage.setItem(EMOJI_RECENT_KEY, JSON.stringify(distinct(40)));
    rememberEmoji("😀");
    expect(stored()).toEqual(["😀", ...distinct(31)]);
  });

  it("survives a storage that refuses reads or writes", () => {
    const refuse = () => {
      throw new Error("denied");
    };
    vi.stubGlobal("localStorage", { getItem: refuse, setItem: refuse });
    try {
      expect(() => rememberEmoji("😀")).not.toThrow();
      expect(recentEmoji()).toEqual([]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
