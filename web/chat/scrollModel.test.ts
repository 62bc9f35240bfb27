import { describe, expect, it } from "vitest";
import { atBottom, needsMoreToFill, onScrollDecision } from "./scrollModel";

// A pane of 600 px over 5,000 px of content: the bottom offset is 4,400.
const pane = (scrollTop: number, scrollHeight = 5000) => ({ scrollTop, scrollHeight, clientHeight: 600 });

describe("scroll events", () => {
  it.each([
    // offset, stuck before, bottom mark, → stick, back to the bottom, older page
    ["at the bottom", 4400, false, 0, true, false, false],
    ["inside the 80 px band", 4321, false, 0, true, false, false],
    ["just outside the band, never stuck", 4320, false, 4400, false, false, false],
    ["content grew under a stuck view", 4000, true, 4000, true, true, false],
    ["1 px above the bottom mark, stuck", 3999, true, 4000, true, true, false],
    ["3 px above the bottom mark: no longer followed", 3997, true, 4000, false, false, false],
    ["300 px above the bottom", 4100, true, 4400, false, false, false],
    ["near the top", 199, false, 4400, false, false, true],
    ["at 200 px", 200, false, 4400, false, false, false],
  ])("%s", (_name, top, stick, mark, nextStick, toBottom, loadOlder) => {
    expect(onScrollDecision(pane(top), stick, mark)).toEqual({ stick: nextStick, toBottom, loadOlder });
  });

  it("counts as at the bottom only inside the 80 px band", () => {
    expect(atBottom(pane(4321))).toBe(true);
    expect(atBottom(pane(4320))).toBe(false);
  });
});

describe("a short chat", () => {
  it("asks for more while the content does not fill the pane", () => {
    expect(needsMoreToFill({ scrollTop: 0, scrollHeight: 600, clientHeight: 600 })).toBe(true);
    expect(needsMoreToFill({ scrollTop: 0, scrollHeight: 900, clientHeight: 600 })).toBe(false);
  });
});
