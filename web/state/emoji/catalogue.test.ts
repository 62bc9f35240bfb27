import { describe, expect, it } from "vitest";
import { emojiCategories, quickReactions } from "./catalogue";

const ZWJ = "\u200D";
const VS16 = "\uFE0F";

const codePoints = (s: string) => [...s].map((c) => c.codePointAt(0)!.toString(16));

// Characters below U+3000 that show as emoji without a presentation selector.
const bmpEmojiPresentation = new Set(
  [
    [0x231a, 0x231b],
    [0x23e9, 0x23ec],
    [0x23f0, 0x23f0],
    [0x23f3, 0x23f3],
    [0x25fd, 0x25fe],
    [0x2614, 0x2615],
    [0x2648, 0x2653],
    [0x267f, 0x267f],
    [0x2693, 0x2693],
    [0x26a1, 0x26a1],
    [0x26aa, 0x26ab],
    [0x26bd, 0x26be],
    [0x26c4, 0x26c5],
    [0x26ce, 0x26ce],
    [0x26d4, 0x26d4],
    [0x26ea, 0x26ea],
    [0x26f2, 0x26f3],
    [0x26f5, 0x26f5],
    [0x26fa, 0x26fa],
    [0x26fd, 0x26fd],
    [0x2705, 0x2705],
    [0x270a, 0x270b],
    [0x2728, 0x2728],
    [0x274c, 0x274c],
    [0x274e, 0x274e],
    [0x2753, 0x2755],
    [0x2757, 0x2757],
    [0x2795, 0x2797],
    [0x27b0, 0x27b0],
    [0x27bf, 0x27bf],
    [0x2b1b, 0x2b1c],
    [0x2b50, 0x2b50],
    [0x2b55, 0x2b55],
  ].flatMap(([from, to]) => Array.from({ length: to - from + 1 }, (_, i) => from + i)),
);

describe("emoji catalogue", () => {
  it("offers the six quick reactions, the heart with its presentation selector", () => {
    expect(quickReactions).toEqual(["👍", "❤️", "😂", "😮", "😢", "🔥"]);
    expect(codePoints(quickReactions[1])).toEqual(["2764", "fe0f"]);
  });

  it.each([
    ["smileys", "😀", 109, "😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃"],
    ["gestures", "👍", 63, "👍 👎 👌 🤌 🤏 ✌️ 🤞 🤟 🤘 🤙"],
    ["hearts", "❤️", 59, "❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔"],
    ["animals", "🐻", 80, "🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯"],
    ["food", "🍕", 74, "🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🍒"],
    ["activity", "🎮", 98, "⚽ 🏀 🏈 ⚾ 🎾 🏐 🏉 🎱 🏓 🏸"],
  ])("category %s: icon %s, %i emoji, each once, beginning as shown", (id, icon, count, begins) => {
    const index = emojiCategories.findIndex((c) => c.id === id);
    const category = emojiCategories[index];
    expect(category.icon).toBe(icon);
    expect(category.list).toHaveLength(count);
    expect(new Set(category.list).size).toBe(count);
    expect(category.list.slice(0, 10)).toEqual(begins.split(" "));
  });

  it("keeps the categories in tab order", () => {
    expect(emojiCategories.map((c) => c.id)).toEqual(["smileys", "gestures", "hearts", "animals", "food", "activity"]);
  });

  it("holds joined sequences whole, as one entry each", () => {
    const all = emojiCategories.flatMap((c) => c.list);
    const of = (id: string) => emojiCategories.find((c) => c.id === id)!.list;
    expect(of("smileys")).toContain(`😮${ZWJ}💨`);
    expect(of("smileys")).toContain(`😶${ZWJ}🌫${VS16}`);
    expect(of("gestures")).toContain(`🧑${ZWJ}💻`);
    expect(of("hearts")).toContain(`❤${VS16}${ZWJ}🔥`);
    for (const emoji of all.filter((e) => e.includes(ZWJ))) {
      // every joiner stands between two parts; no part is missing or doubled
      expect(
        emoji.split(ZWJ).every((part) => part !== "" && !part.startsWith(VS16)),
        codePoints(emoji).join(" "),
      ).toBe(true);
    }
    // no entry is a bare fragment of a sequence
    expect(all).not.toContain("💨");
    expect(all).not.toContain(ZWJ);
  });

  it("gives every text-default symbol its emoji presentation selector", () => {
    const bare = emojiCategories
      .flatMap((c) => c.list)
      .filter((e) => [...e].length === 1 && e.codePointAt(0)! < 0x3000 && !bmpEmojiPresentation.has(e.codePointAt(0)!));
    expect(bare).toEqual([]);
    expect(emojiCategories.find((c) => c.id === "gestures")!.list[5]).toBe(`✌${VS16}`);
  });
});
