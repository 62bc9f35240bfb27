import { describe, expect, it } from "vitest";
import { nextWindow } from "./windowModel";

/** Rows [start, end) of 50 px drawn from start × 50, under a 600 px pane at `viewTop`. */
function around(length: number, start: number, end: number, viewTop: number) {
  const edges = Array.from({ length: end - start + 1 }, (_, i) => (start + i) * 50);
  return nextWindow({ length, start, end, viewTop, viewHeight: 600, edges, rowHeight: 50 });
}

describe("nextWindow", () => {
  // 900 px are kept drawn beyond each edge of the pane; rows farther than 1,800 px are taken out.
  it.each([
    ["the rows drawn cover the pane with room to spare", 1000, 100, 160, 6000, { start: 100, end: 160 }],
    ["nearing the first row drawn: rows added above", 1000, 100, 160, 5600, { start: 85, end: 160 }],
    ["nearing the last row drawn: rows added below", 1000, 100, 160, 6600, { start: 100, end: 171 }],
    ["added above no further than the oldest message", 1000, 5, 40, 300, { start: 0, end: 40 }],
    [
      "added below no further than the newest; far rows above taken out",
      1000,
      900,
      995,
      49_000,
      { start: 961, end: 1000 },
    ],
    ["rows far from the pane on both sides taken out", 1000, 0, 200, 5000, { start: 81, end: 131 }],
    ["the pane far below the rows drawn (a jump)", 1000, 100, 160, 30_000, { start: 582, end: 630 }],
    ["the scroll bar dragged to the top", 1000, 500, 560, 0, { start: 0, end: 48 }],
    ["the scroll bar dragged to the bottom", 1000, 100, 160, 49_400, { start: 970, end: 1000 }],
    ["nothing drawn yet", 1000, 0, 0, 0, { start: 0, end: 48 }],
    ["a chat shorter than the pane", 5, 0, 5, 0, { start: 0, end: 5 }],
  ])("%s", (_name, length, start, end, viewTop, expected) => {
    expect(around(length, start, end, viewTop)).toEqual(expected);
  });

  it("keeps the pane covered, and no more than the margins beyond it, as it scrolls through the whole list", () => {
    let start = 0;
    let end = 0;
    for (let viewTop = 0; viewTop <= 2000 * 50 - 600; viewTop += 170) {
      ({ start, end } = around(2000, start, end, viewTop));
      expect(start * 50, `top at ${viewTop}`).toBeLessThanOrEqual(Math.max(0, viewTop - 900));
      expect(end * 50, `bottom at ${viewTop}`).toBeGreaterThanOrEqual(Math.min(2000 * 50, viewTop + 600 + 900));
      expect((end - start) * 50, `rows at ${viewTop}`).toBeLessThanOrEqual(600 + 2 * 1800 + 100);
    }
  });
});
