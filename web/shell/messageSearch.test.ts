import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SearchHit } from "../service/types";
import { useMessageSearch } from "./messageSearch";

const hit = (id: number): SearchHit => ({ id, chat_id: 1, sender_id: 2, body: "b" + id, created_at: 0 });

/** A search stand-in whose answers the test releases one by one. */
function controllableSearch() {
  const calls: { q: string; resolve: (hits: SearchHit[]) => void; reject: (e: unknown) => void }[] = [];
  const search = vi.fn(
    (q: string) =>
      new Promise<SearchHit[]>((resolve, reject) => {
        calls.push({ q, resolve, reject });
      }),
  );
  return { search, calls };
}

describe("message search timing", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function typing(search: (q: string) => Promise<SearchHit[]>) {
    return renderHook(({ query }) => useMessageSearch(query, search), { initialProps: { query: "" } });
  }

  it("sends nothing for one character and one search 300 ms after the second", async () => {
    const { search } = controllableSearch();
    const view = typing(search);
    view.rerender({ query: "к" });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(search).not.toHaveBeenCalled();
    view.rerender({ query: "ко" });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(search).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(search.mock.calls).toEqual([["ко"]]);
  });

  it("typing a third letter within the pause sends only the search for all three, trimmed", async () => {
    const { search } = controllableSearch();
    const view = typing(search);
    view.rerender({ query: " ко" });
    await act(() => vi.advanceTimersByTimeAsync(200));
    view.rerender({ query: " кот " });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(search.mock.calls).toEqual([["кот"]]);
  });

  it("two spaces send nothing", async () => {
    const { search } = controllableSearch();
    const view = typing(search);
    view.rerender({ query: "  " });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(search).not.toHaveBeenCalled();
    expect(view.result.current).toBeNull();
  });

  it("drops the answer of a superseded query and keeps earlier hits until the new answer", async () => {
    const { search, calls } = controllableSearch();
    const view = typing(search);
    view.rerender({ query: "ко" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    await act(async () => calls[0].resolve([hit(1)]));
    expect(view.result.current).toEqual([hit(1)]);

    view.rerender({ query: "кот" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    view.rerender({ query: "коты" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    // The answer for "кот" comes after "коты" was sent: it must not show.
    await act(async () => calls[1].resolve([hit(2)]));
    expect(view.result.current).toEqual([hit(1)]);
    await act(async () => calls[2].resolve([hit(3)]));
    expect(view.result.current).toEqual([hit(3)]);
  });

  it("shows a failed search as an empty result and clears hits at once below two characters", async () => {
    const { search, calls } = controllableSearch();
    const view = typing(search);
    view.rerender({ query: "ко" });
    await act(() => vi.advanceTimersByTimeAsync(300));
    await act(async () => calls[0].reject(new Error("network")));
    expect(view.result.current).toEqual([]);
    view.rerender({ query: "к" });
    expect(view.result.current).toBeNull();
  });
});
