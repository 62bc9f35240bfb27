// Which rows of a long list of equal-height rows are near the viewport, so that only those are
// in the page: the rows the viewport shows plus a margin above and below.

export interface ListWindow {
  /** The first row in the page. */
  start: number;
  /** One past the last row in the page. */
  end: number;
}

/** Rows kept in the page beyond each edge of the viewport. */
export const OVERSCAN_ROWS = 8;
/** Assumed while the viewport has no height yet (not laid out), so that a first screen is there. */
export const FALLBACK_VIEWPORT_PX = 900;

/**
 * The rows near the viewport. `offset` is where the viewport's top edge is, measured from the
 * top of the first row (negative while the rows start below it); `viewport` is its height.
 */
export function listWindow(
  count: number,
  rowHeight: number,
  offset: number,
  viewport: number,
  overscan = OVERSCAN_ROWS,
): ListWindow {
  if (count <= 0) return { start: 0, end: 0 };
  const height = viewport > 0 ? viewport : FALLBACK_VIEWPORT_PX;
  const row = rowHeight > 0 ? rowHeight : 1;
  // A viewport past the end (the list just got shorter) keeps the last row in the page.
  const first = Math.min(count - 1, Math.floor(Math.max(0, offset) / row));
  const last = Math.max(first + 1, Math.ceil((offset + height) / row));
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + overscan) };
}

/** Rows kept in the page on each side of the focused row, so that Tab and Shift+Tab find their next row there. */
export const FOCUS_NEIGHBOURS = 1;

/**
 * The stretches of rows in the page, top to bottom: the window near the viewport and, wherever it
 * is, the focused row with its neighbours, so that the keyboard focus never leaves with its row.
 * Stretches that touch or overlap are one.
 */
export function drawnRows(window: ListWindow, focused: number | null, count: number): ListWindow[] {
  const stretches = window.end > window.start ? [window] : [];
  if (focused !== null && focused >= 0 && focused < count) {
    const near = {
      start: Math.max(0, focused - FOCUS_NEIGHBOURS),
      end: Math.min(count, focused + FOCUS_NEIGHBOURS + 1),
    };
    if (stretches.length === 0) return [near];
    if (near.end < window.start) stretches.unshift(near);
    else if (near.start > window.end) stretches.push(near);
    else stretches[0] = { start: Math.min(near.start, window.start), end: Math.max(near.end, window.end) };
  }
  return stretches;
}
