// When the room client tries again after losing its media room. The media room cannot resume a
// session, so every attempt is a full rejoin; a refused attempt costs one request, so they come
// often enough that the call is back within about a second of the network's return.

export interface RetryContext {
  /** Attempts made so far in this outage. */
  retryCount: number;
  /** Milliseconds since the connection was lost. */
  elapsedMs: number;
}

/** The first attempt at once, then about every half second. */
export const RETRY_INTERVAL_MS = 500;
/** After this long without the room the call is given up (the room client disconnects). */
export const GIVE_UP_AFTER_MS = 60_000;

export const callReconnectPolicy = {
  nextRetryDelayInMs(context: RetryContext, random: () => number = Math.random): number | null {
    if (context.elapsedMs >= GIVE_UP_AFTER_MS) return null;
    if (context.retryCount === 0) return 0;
    // Spread over ±20 %, so that the clients of one room do not all come back in the same instant.
    return Math.round(RETRY_INTERVAL_MS * (0.8 + 0.4 * random()));
  },
};
