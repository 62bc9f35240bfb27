import {
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type RefObject,
} from "react";
import { drawnRows, listWindow, type ListWindow } from "./listWindow";

/** A chat item's height before one is measured (40 px avatar and 8 px padding above and below). */
const ROW_ESTIMATE_PX = 56;

export interface ListWindowView {
  /**
   * The stretches of rows in the page, top to bottom. Each one after the first follows an empty
   * element of `gapStyle(i)`, the room of the rows left out between the two.
   */
  stretches: ListWindow[];
  /** For the element that holds the rows: room for the rows left out above and below. */
  rowsStyle: CSSProperties;
  gapStyle: (i: number) => CSSProperties;
  /** For the scrolling element's `onScroll`. */
  onScroll: () => void;
  /** For the rows' holder's `onFocus` and `onBlur`: the focused row stays in the page wherever the list goes. */
  onFocus: (event: FocusEvent) => void;
  onBlur: (event: FocusEvent) => void;
}

/** Where row `index` is among the holder's children (each stretch after the first follows its gap element). */
function childPosition(stretches: readonly ListWindow[], index: number): number {
  let position = 0;
  for (const [i, s] of stretches.entries()) {
    if (i > 0) position++;
    if (index >= s.start && index < s.end) return position + index - s.start;
    position += s.end - s.start;
  }
  return -1;
}

/** The row at `position` among the holder's children, or -1 for a gap element. */
function rowAt(stretches: readonly ListWindow[], position: number): number {
  let left = position;
  for (const [i, s] of stretches.entries()) {
    if (i > 0 && left-- === 0) return -1;
    if (left < s.end - s.start) return s.start + left;
    left -= s.end - s.start;
  }
  return -1;
}

/**
 * Keeps only the rows near the viewport of `scroller` in the page, and the row with the keyboard
 * focus. `rows` is the element that holds them (and the gaps between stretches), inside `scroller`;
 * every row is as high as the first; `keys` names the rows in order, so that the focus follows its
 * row when the list changes order.
 */
export function useListWindow<K>(
  scroller: RefObject<HTMLElement | null>,
  rows: RefObject<HTMLElement | null>,
  keys: readonly K[],
): ListWindowView {
  const count = keys.length;
  const rowHeight = useRef(ROW_ESTIMATE_PX);
  const [range, setRange] = useState<ListWindow>(() => listWindow(count, ROW_ESTIMATE_PX, 0, 0));
  // The focused row stays in the page wherever the list scrolls or moves it (an element React
  // moves gets its focus back); it only loses the focus when it leaves the list.
  const [focusedKey, setFocusedKey] = useState<K | null>(null);
  // A row that takes the focus (and comes into view) once it is in the page.
  const focusNext = useRef<K | null>(null);

  const window = range.end > count ? listWindow(count, rowHeight.current, 0, 0) : range;
  const focused = useMemo(() => (focusedKey === null ? -1 : keys.indexOf(focusedKey)), [keys, focusedKey]);
  const { start, end } = window;
  const stretches = useMemo(
    () => drawnRows({ start, end }, focused < 0 ? null : focused, count),
    [start, end, focused, count],
  );
  const drawn = useRef(stretches);

  const update = useCallback(() => {
    const outer = scroller.current;
    const inner = rows.current;
    if (!outer || !inner) return;
    // Measured over the longest stretch, whose rows follow each other without a gap.
    const longest = drawn.current.reduce<ListWindow | null>(
      (best, s) => (best === null || s.end - s.start > best.end - best.start ? s : best),
      null,
    );
    if (longest !== null) {
      const from = childPosition(drawn.current, longest.start);
      const first = inner.children[from];
      const last = inner.children[from + longest.end - longest.start - 1];
      if (first && last) {
        const measured =
          (last.getBoundingClientRect().bottom - first.getBoundingClientRect().top) / (longest.end - longest.start);
        // Sub-pixel differences between measurements would move the window back and forth.
        if (measured > 0 && Math.abs(measured - rowHeight.current) >= 0.5) rowHeight.current = measured;
      }
    }
    // Where the viewport's top is, counted from the first row (the holder's padding top is where it starts).
    const rowsTop = inner.getBoundingClientRect().top - outer.getBoundingClientRect().top + outer.scrollTop;
    const next = listWindow(count, rowHeight.current, outer.scrollTop - rowsTop, outer.clientHeight);
    setRange((prev) => (prev.start === next.start && prev.end === next.end ? prev : next));
  }, [scroller, rows, count]);

  // After every render: the list may have changed length or order, the rows their height.
  useLayoutEffect(() => {
    drawn.current = stretches;
    update();
    // A Tab into the list goes on to the row it should reach once that row is in the page.
    const inner = rows.current;
    if (!inner || focused < 0 || focusNext.current === null || focusNext.current !== focusedKey) return;
    focusNext.current = null;
    (inner.children[childPosition(stretches, focused)] as HTMLElement | undefined)?.focus();
  });

  useLayoutEffect(() => {
    const outer = scroller.current;
    if (!outer || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => update());
    observer.observe(outer);
    return () => observer.disconnect();
  }, [scroller, update]);

  const onFocus = useCallback(
    (event: FocusEvent) => {
      const inner = rows.current;
      if (!inner) return;
      const index = rowAt(drawn.current, Array.prototype.indexOf.call(inner.children, event.target));
      if (index < 0) return;
      // Tab from before the list enters it at its first row, Shift+Tab from after it at its last,
      // whichever rows happen to be in the page.
      const from = event.relatedTarget;
      let target = index;
      if (from instanceof Node && !inner.contains(from) && event.target.matches(":focus-visible")) {
        const before = (inner.compareDocumentPosition(from) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
        target = before ? 0 : count - 1;
      }
      if (target !== index) focusNext.current = keys[target]!;
      setFocusedKey(keys[target]);
    },
    [rows, keys, count],
  );

  const onBlur = useCallback(
    (event: FocusEvent) => {
      const to = event.relatedTarget;
      if (to instanceof Node && rows.current?.contains(to)) return;
      // The window itself lost the focus: the row gets it back when the window does.
      if (to === null && !document.hasFocus()) return;
      setFocusedKey(null);
    },
    [rows],
  );

  const rowsStyle: CSSProperties = {
    paddingTop: (stretches[0]?.start ?? 0) * rowHeight.current,
    paddingBottom: (count - (stretches[stretches.length - 1]?.end ?? 0)) * rowHeight.current,
  };
  const gapStyle = (i: number): CSSProperties => ({
    height: (stretches[i].start - stretches[i - 1].end) * rowHeight.current,
  });
  return { stretches, rowsStyle, gapStyle, onScroll: update, onFocus, onBlur };
}
