import { describe, expect, it } from "vitest";
import { drawnRows, FALLBACK_VIEWPORT_PX, listWindow } from "./listWindow";

describe("listWindow", () => {
  // 2,000 rows of 50 px, a 500 px viewport (10 rows), 8 rows kept beyond each edge.
  it.each([
    ["at the top", 2000, 0, 500, { start: 0, end: 18 }],
    ["rows starting below the viewport's top", 2000, -120, 500, { start: 0, end: 16 }],
    ["in the middle, on a row boundary", 2000, 50_000, 500, { start: 992, end: 1018 }],
    ["in the middle, part of a row cut off at each edge", 2000, 50_025, 500, { start: 992, end: 1019 }],
    ["at the bottom", 2000, 99_500, 500, { start: 1982, end: 2000 }],
    ["past the end after the list got shorter", 30, 99_500, 500, { start: 21, end: 30 }],
    ["a list shorter than the viewport", 5, 0, 500, { start: 0, end: 5 }],
    ["an empty list", 0, 0, 500, { start: 0, end: 0 }],
    ["a viewport not laid out yet", 2000, 0, 0, { start: 0, end: FALLBACK_VIEWPORT_PX / 50 + 8 }],
  ])("%s", (_, count, offset, viewport, expected) => {
    expect(listWindow(count, 50, offset, viewport)).toEqual(expected);
  });

  it("covers the viewport and at most the margin beyond it, wherever it is scrolled", () => {
    const count = 300;
    const row = 56;
    for (let offset = -100; offset <= count * row + 100; offset += 37) {
      const { start, end } = listWindow(count, row, offset, 640, 4);
      const firstSeen = Math.max(0, Math.min(count - 1, Math.floor(offset / row)));
      const lastSeen = Math.min(count - 1, Math.floor((offset + 639) / row));
      expect(start, `offset ${offset}`).toBeLessThanOrEqual(firstSeen);
      if (offset < count * row) expect(end, `offset ${offset}`).toBeGreaterThan(lastSeen);
      expect(end - start, `offset ${offset}`).toBeLessThanOrEqual(Math.ceil(640 / row) + 1 + 8);
    }
  });
});

describe("drawnRows", () => {
  // The window near the viewport is rows 500 to 530 of 2,000.
  const window = { start: 500, end: 530 };
  it.each([
    ["no row focused", null, [window]],
    ["a focused row inside the window", 510, [window]],
    ["a focused row far above, with its neighbours", 1, [{ start: 0, end: 3 }, window]],
    ["the first row focused", 0, [{ start: 0, end: 2 }, window]],
    ["a focused row far below", 1999, [window, { start: 1998, end: 2000 }]],
    ["a focused row just above, joined to the window", 498, [{ start: 497, end: 530 }]],
    ["a focused row just below, joined to the window", 531, [{ start: 500, end: 533 }]],
    ["a focused row one row apart from the window", 497, [{ start: 496, end: 499 }, window]],
    ["a focus that is no row of the list", 2000, [window]],
  ])("%s", (_, focused, expected) => {
    expect(drawnRows(window, focused, 2000)).toEqual(expected);
  });

  it("keeps a focused row of an empty window", () => {
    expect(drawnRows({ start: 0, end: 0 }, 0, 1)).toEqual([{ start: 0, end: 1 }]);
  });
});
