import { describe, expect, it } from "vitest";
import { cutSnippet, queryWords } from "./snippet";

function shown(text: string, query: string): string {
  const parts = cutSnippet(text, query);
  if (parts === null) return text;
  return (parts.cut ? "…" : "") + parts.before + "[" + parts.match + "]" + parts.after;
}

describe("search snippet", () => {
  it.each([
    [
      "word 32 characters in: ellipsis and 20 before",
      "a".repeat(11) + " " + "b".repeat(19) + " " + "kot i pes",
      "kot",
      "…" + "b".repeat(19) + " [kot] i pes",
    ],
    ["word 15 characters in: everything before it", "x".repeat(14) + " кот", "кот", "x".repeat(14) + " [кот]"],
    ["only inside another word: whole text unmarked", "скоты и коты", "от", "скоты и коты"],
    ["punctuation-only query: no words", "всё как есть", "?!.,", "всё как есть"],
    ["case differs; the text's own letters are marked", "Привет, МИР", "мир", "Привет, [МИР]"],
    [
      "the query's first word wins over an earlier match of a later word",
      "бета потом альфа",
      "альфа бета",
      "бета потом [альфа]",
    ],
    ["a word right after an emoji starts a word", "🙂кот", "кот", "🙂[кот]"],
    ["a digit before the word makes it no word start", "1кот", "кот", "1кот"],
  ])("%s", (_name, text, query, expected) => {
    expect(shown(text, query)).toBe(expected);
  });

  it("counts an emoji, a surrogate pair or a joined emoji sequence as one character and never splits it", () => {
    const family = "👨‍👩‍👧";
    const text = "a" + family.repeat(2) + "😀".repeat(18) + " кот";
    const parts = cutSnippet(text, "кот")!;
    // 22 characters stand before the word; the last 20 are one family, 18 single emoji and the space.
    expect(parts.cut).toBe(true);
    expect(parts.before).toBe(family + "😀".repeat(18) + " ");
    expect(parts.match).toBe("кот");
    // Every piece is well-formed text: no lone surrogate anywhere.
    const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    for (const piece of [parts.before, parts.match, parts.after]) expect(piece).not.toMatch(loneSurrogate);
  });

  it("keeps positions of the original text when lower-casing changes a character's length", () => {
    // "İ" lower-cases to two code units; the match after it must still land on the original text.
    const parts = cutSnippet("İİİ кот", "кот")!;
    expect(parts).toEqual({ cut: false, before: "İİİ ", match: "кот", after: "" });
  });

  it("marks a word that ends inside a combined character together with its mark", () => {
    const parts = cutSnippet("cafe\u0301 noir", "cafe")!;
    expect(parts.match).toBe("cafe\u0301");
    expect(parts.after).toBe(" noir");
  });

  it("splits the query at every run of non-letters and non-digits", () => {
    expect(queryWords("  При-вет, 2мир!! ")).toEqual(["при", "вет", "2мир"]);
  });
});
