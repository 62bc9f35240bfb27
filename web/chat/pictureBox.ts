// Box sizes of pictures and GIFs in message bubbles.

export interface BoxSize {
  width: number;
  height: number;
}

/** A side as a usable number: missing, negative or not finite counts as 0. */
function side(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

/** Halves round upward (the sides are never negative here). */
const nearest = (value: number) => Math.floor(value + 0.5);

/** Scale factor that fits w × h into maxW × maxH without enlarging; a missing side does not limit. */
function fit(w: number, h: number, maxW: number, maxH: number): number {
  return Math.min(1, w > 0 ? maxW / w : Infinity, h > 0 ? maxH / h : Infinity);
}

/** A message picture: at most 360 by 320, at least 80 by 60. */
export function imageBoxSize(w: unknown, h: unknown): BoxSize {
  const width = side(w);
  const height = side(h);
  const k = fit(width, height, 360, 320);
  return { width: Math.max(80, nearest(width * k)), height: Math.max(60, nearest(height * k)) };
}

/** A GIF: at most 300 by 260, no minimum (its body always has positive sides). */
export function gifBoxSize(w: number, h: number): BoxSize {
  const k = fit(w, h, 300, 260);
  return { width: nearest(w * k), height: nearest(h * k) };
}
