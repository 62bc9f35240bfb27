import { describe, expect, it } from "vitest";
import { callReconnectPolicy, GIVE_UP_AFTER_MS } from "./reconnectPolicy";

// The room client's loop: an attempt, the policy's delay, the next attempt. A refused attempt
// takes `attemptMs`. Gives the time of the first attempt made once the network is back at `backAt`.
function firstAttemptAfter(backAt: number, random: () => number, attemptMs = 50): number | null {
  let now = 0;
  for (let retryCount = 0; ; retryCount++) {
    const delay = callReconnectPolicy.nextRetryDelayInMs({ retryCount, elapsedMs: now }, random);
    if (delay === null) return null;
    now += delay;
    if (now >= backAt) return now;
    now += attemptMs;
  }
}

describe("reconnecting to the media room", () => {
  const outages = [300, 2_000, 8_000, 15_000, 30_000, 59_000];
  const spreads: [string, () => number][] = [
    ["shortest delays", () => 0],
    ["longest delays", () => 0.999],
  ];
  for (const [spread, random] of spreads) {
    it.each(outages)(`after an outage of %i ms the next attempt comes within a second (${spread})`, (outage) => {
      const attempt = firstAttemptAfter(outage, random);
      expect(attempt).not.toBeNull();
      expect(attempt! - outage).toBeLessThanOrEqual(1_000);
    });
  }

  it("tries at once first, and gives up once the room has been gone for a minute", () => {
    expect(callReconnectPolicy.nextRetryDelayInMs({ retryCount: 0, elapsedMs: 0 })).toBe(0);
    expect(callReconnectPolicy.nextRetryDelayInMs({ retryCount: 40, elapsedMs: GIVE_UP_AFTER_MS - 1 })).not.toBeNull();
    expect(callReconnectPolicy.nextRetryDelayInMs({ retryCount: 41, elapsedMs: GIVE_UP_AFTER_MS })).toBeNull();
  });
});
