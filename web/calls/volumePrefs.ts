// Per-user playback volume: 1 unchanged, 0 silent, 2 double; only changed volumes are stored.

const PREFIX = "vyntra.volume.";

export const volumePrefs = {
  get(userId: number): number {
    const text = localStorage.getItem(PREFIX + userId);
    if (text === null) return 1;
    const value = Number(text);
    if (!Number.isFinite(value)) return 1;
    return Math.min(2, Math.max(0, value));
  },
  /** Stored unclamped; reading clamps. */
  set(userId: number, volume: number): void {
    if (volume === 1) localStorage.removeItem(PREFIX + userId);
    else localStorage.setItem(PREFIX + userId, String(volume));
  },
};
