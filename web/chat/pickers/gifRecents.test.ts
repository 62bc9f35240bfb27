import { beforeEach, describe, expect, it } from "vitest";
import type { GifItem } from "../../service/types";
import { settings } from "../../settings";
import { GIF_RECENT_KEY, gifRecents } from "./gifRecents";

const gif = (id: string): GifItem => ({
  id,
  title: "t" + id,
  preview: `https://${settings.gifDomain}/${id}.gif`,
  pw: 20,
  ph: 10,
});
const ids = () => gifRecents.list().map((g) => g.id);

beforeEach(() => localStorage.clear());

describe("gifRecents", () => {
  it.each([
    ["absent", null],
    ["not JSON", "{oops"],
    ["an object", '{"id":"a"}'],
    ["a text", '"a"'],
    ["null", "null"],
  ])("a stored value that is %s reads as empty and is overwritten by the next add", (_, stored) => {
    if (stored !== null) localStorage.setItem(GIF_RECENT_KEY, stored);
    expect(gifRecents.list()).toEqual([]);
    gifRecents.add(gif("a"));
    expect(JSON.parse(localStorage.getItem(GIF_RECENT_KEY) ?? "")).toEqual([gif("a")]);
  });

  it("damaged entries, and entries whose picture lies off the GIF provider, are skipped", () => {
    localStorage.setItem(
      GIF_RECENT_KEY,
      JSON.stringify([
        gif("a"),
        null,
        "b",
        { ...gif("c"), preview: "http://" + settings.gifDomain + "/c.gif" },
        { ...gif("d"), preview: "https://" + settings.gifDomain + ".evil.example/d.gif" },
        { ...gif("e"), ph: 0 },
        { ...gif("f"), id: 7 },
        gif("g"),
      ]),
    );
    expect(ids()).toEqual(["a", "g"]);
    gifRecents.add(gif("h"));
    expect(ids()).toEqual(["h", "a", "g"]);
  });

  it("a sent GIF moves to the front, unique by id; the 41st distinct pushes the oldest out", () => {
    for (let i = 1; i <= 40; i++) gifRecents.add(gif(String(i)));
    gifRecents.add({ ...gif("5"), title: "newer" });
    expect(ids().slice(0, 3)).toEqual(["5", "40", "39"]);
    expect(gifRecents.list()[0].title).toBe("newer");
    expect(ids()).toHaveLength(40);
    gifRecents.add(gif("41"));
    expect([ids().length, ids().includes("1"), ids()[0]]).toEqual([40, false, "41"]);
  });

  it("remove takes out every item with the id", () => {
    localStorage.setItem(GIF_RECENT_KEY, JSON.stringify([gif("a"), gif("b"), gif("a")]));
    gifRecents.remove("a");
    expect(ids()).toEqual(["b"]);
  });
});
