// Which rows of a long message list are in the document: those near the viewport, as pure
// decisions over the measured edges of the rows drawn and the pane.

/** Rows are added once the viewport comes closer than this to an edge of the rows drawn. */
export const OVERSCAN_PX = 900;
/** Rows farther than this from the viewport are taken out. */
export const TRIM_PX = 1800;
/** The height a row not yet measured is counted with. */
export const ESTIMATE_PX = 60;
/** Rows drawn at the bottom when a chat first shows, before anything is measured. */
export const FIRST_ROWS = 40;
/** Rows drawn on each side of a message a jump goes to. */
export const AROUND_JUMP = 40;

export interface WindowInput {
  /** Messages loaded. */
  length: number;
  /** The positions drawn: [start, end). */
  start: number;
  end: number;
  /** The pane's offset and height. */
  viewTop: number;
  viewHeight: number;
  /** Offsets of the top of every drawn row and of the bottom of the last one (length end - start + 1). */
  edges: readonly number[];
  /** The height a row is counted with where it is not drawn. */
  rowHeight: number;
}

/** The positions to draw next; the same start and end when the drawn rows still cover the viewport. */
export function nextWindow(w: WindowInput): { start: number; end: number } {
  const { length, viewTop, viewHeight, edges, rowHeight } = w;
  let { start, end } = w;
  const viewBottom = viewTop + viewHeight;
  const top = edges[0];
  const bottom = edges[edges.length - 1];
  if (end <= start || viewBottom < top || viewTop > bottom) {
    // Nothing drawn is near the viewport (a drag of the scroll bar): rows around the estimated place.
    const at = Math.min(length - 1, Math.max(0, Math.floor(viewTop / rowHeight)));
    const rows = Math.ceil((viewHeight + 2 * OVERSCAN_PX) / rowHeight);
    start = Math.max(0, at - Math.ceil(OVERSCAN_PX / rowHeight));
    return { start, end: Math.min(length, start + rows) };
  }
  if (start > 0 && viewTop - OVERSCAN_PX < top) {
    start = Math.max(0, start - Math.ceil((top - (viewTop - OVERSCAN_PX) + OVERSCAN_PX / 2) / rowHeight));
  } else if (viewTop - TRIM_PX > top) {
    let i = 0;
    while (edges[i + 1] < viewTop - OVERSCAN_PX) i++;
    start += i;
  }
  if (end < length && viewBottom + OVERSCAN_PX > bottom) {
    end = Math.min(length, end + Math.ceil((viewBottom + OVERSCAN_PX - bottom + OVERSCAN_PX / 2) / rowHeight));
  } else if (viewBottom + TRIM_PX < bottom) {
    let i = edges.length - 1;
    while (edges[i - 1] > viewBottom + OVERSCAN_PX) i--;
    end = w.start + i;
  }
  return { start, end: Math.max(end, start) };
}
