import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../service/api";
import type { GifItem } from "../../service/types";
import { settings } from "../../settings";
import { GifSearch, queryDelay, type GifResultsState } from "./gifSearch";

const gif = (id: string): GifItem => ({
  id,
  title: id,
  preview: `https://media.${settings.gifDomain}/${id}.gif`,
  pw: 10,
  ph: 10,
});

interface Pending {
  query: string;
  offset: number;
  resolve: (page: unknown) => void;
  reject: (failure: unknown) => void;
}

function setup() {
  const asked: Pending[] = [];
  const request = vi.fn(
    (query: string, offset: number) =>
      new Promise<unknown>((resolve, reject) => asked.push({ query, offset, resolve, reject })),
  );
  const cache = new Map<string, GifItem[]>();
  const seen: GifResultsState[] = [];
  const search = new GifSearch(request, (s) => seen.push(s), cache);
  const answer = async (i: number, page: unknown) => {
    asked[i].resolve(page);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { asked, request, cache, search, answer, state: () => search.current };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("when a page is asked for", () => {
  it.each([
    ["typed text", "cat", null, 600],
    ["a category", "", "sad", 0],
    ["the cleared input (trending)", "", null, 0],
  ])("%s waits %i ms", (_, input, category, wait) => {
    expect(queryDelay(input, category)).toBe(wait);
  });

  it("opening loads the trending list at once; typing waits 600 ms after the last change", async () => {
    const t = setup();
    t.search.queryChanged("", null);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.asked.map((a) => [a.query, a.offset])).toEqual([["", 0]]);

    t.search.queryChanged("c", null);
    await vi.advanceTimersByTimeAsync(400);
    t.search.queryChanged("  cat ", null);
    await vi.advanceTimersByTimeAsync(599);
    expect(t.asked).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.asked.map((a) => a.query)).toEqual(["", "cat"]);
  });

  it("a category chosen within 600 ms of typing loads at once and cancels the typed query", async () => {
    const t = setup();
    t.search.queryChanged("dog", null);
    await vi.advanceTimersByTimeAsync(300);
    t.search.queryChanged("", "laughing");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.asked.map((a) => a.query)).toEqual(["laughing"]);
  });

  it("a pending load never starts once the picker is gone, and a late reply reports nothing", async () => {
    const t = setup();
    const onChange = vi.fn();
    const search = new GifSearch(t.request, onChange, t.cache);
    search.queryChanged("", null);
    await vi.advanceTimersByTimeAsync(0);
    search.queryChanged("cat", null);
    onChange.mockClear();
    search.dispose();
    await vi.advanceTimersByTimeAsync(1_000);
    await t.answer(0, [gif("a")]);
    expect([t.asked.length, onChange.mock.calls.length, t.cache.has("|0")]).toEqual([1, 0, true]);
  });
});

describe("results", () => {
  it("a late reply of an older query fills the cache but never replaces newer results", async () => {
    const t = setup();
    t.search.queryChanged("dog", null);
    await vi.advanceTimersByTimeAsync(600);
    t.search.queryChanged("", "laughing");
    await vi.advanceTimersByTimeAsync(0);
    await t.answer(1, [gif("l1")]);
    await t.answer(0, [gif("d1")]);
    expect(t.state()).toEqual({ results: [gif("l1")], loading: false, hasMore: true, error: "" });
    expect(t.cache.get("dog|0")).toEqual([gif("d1")]);
  });

  it("a cached page is used instead of a request, so the trending list is fetched once", async () => {
    const t = setup();
    t.search.queryChanged("", null);
    await vi.advanceTimersByTimeAsync(0);
    await t.answer(0, [gif("t1")]);
    t.search.queryChanged("", "sad");
    await vi.advanceTimersByTimeAsync(0);
    await t.answer(1, [gif("s1")]);
    t.search.queryChanged("", null);
    await vi.advanceTimersByTimeAsync(0);
    const again = new GifSearch(t.request, () => {}, t.cache);
    again.queryChanged("", null);
    await vi.advanceTimersByTimeAsync(0);
    expect([t.request.mock.calls.length, t.state().results, again.current.results]).toEqual([
      2,
      [gif("t1")],
      [gif("t1")],
    ]);
  });

  it("near the end the next page is appended at the count of distinct results, without repeats", async () => {
    const t = setup();
    t.search.queryChanged("", null);
    await vi.advanceTimersByTimeAsync(0);
    await t.answer(0, [gif("a"), gif("b"), gif("b")]);
    const far = { scrollTop: 0, clientHeight: 400, scrollHeight: 601 };
    const near = { scrollTop: 2, clientHeight: 400, scrollHeight: 601 };
    t.search.scrolled(far, "", null);
    t.search.scrolled(near, "", null);
    t.search.scrolled(near, "", null); // already loading: no second request
    expect(t.asked.map((a) => [a.query, a.offset])).toEqual([
      ["", 0],
      ["", 2],
    ]);
    await t.answer(1, [gif("b"), gif("c")]);
    expect(t.state().results.map((g) => g.id)).toEqual(["a", "b", "c"]);
    t.search.scrolled(near, "", null);
    await t.answer(2, []);
    expect([t.state().hasMore, t.state().results.length]).toEqual([false, 3]);
    t.search.scrolled(near, "", null);
    expect(t.asked).toHaveLength(3);
  });

  it("an empty first page stops paging; entries with foreign or damaged addresses are left out", async () => {
    const t = setup();
    t.search.queryChanged("", "no");
    await vi.advanceTimersByTimeAsync(0);
    await t.answer(0, [
      { ...gif("x"), preview: "https://evil.example/x.gif" },
      { ...gif("y"), preview: "javascript:alert(1)" },
      { ...gif("z"), pw: "10" },
      null,
    ]);
    expect(t.state()).toEqual({ results: [], loading: false, hasMore: false, error: "" });
  });

  it("a failed page shows its text, keeps what was shown, caches nothing, and is tried again", async () => {
    const t = setup();
    t.search.queryChanged("", null);
    await vi.advanceTimersByTimeAsync(0);
    await t.answer(0, [gif("a")]);
    t.search.scrolled({ scrollTop: 0, clientHeight: 100, scrollHeight: 100 }, "", null);
    t.asked[1].reject(new ApiError(429, "gifs_limit"));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.state()).toEqual({
      results: [gif("a")],
      loading: false,
      hasMore: true,
      error: "GIPHY просит подождать: лимит запросов на этот час исчерпан",
    });
    expect(t.cache.has("|1")).toBe(false);
    t.search.scrolled({ scrollTop: 0, clientHeight: 100, scrollHeight: 100 }, "", null);
    expect(t.asked.map((a) => a.offset)).toEqual([0, 1, 1]);
    expect(t.state().error).toBe("");
  });

  it("a failure of an outdated load changes nothing", async () => {
    const t = setup();
    t.search.queryChanged("dog", null);
    await vi.advanceTimersByTimeAsync(600);
    t.search.queryChanged("", "sad");
    await vi.advanceTimersByTimeAsync(0);
    t.asked[0].reject(new ApiError(503, "gifs_unavailable"));
    await vi.advanceTimersByTimeAsync(0);
    expect([t.state().error, t.state().loading]).toEqual(["", true]);
  });
});
