import {
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type RefObject,
} from "react";
import { listWindow, OVERSCAN_ROWS, type ListWindow } from "./listWindow";

/** A chat item's height before one is measured (40 px avatar and 8 px padding above and below). */
const ROW_ESTIMATE_PX = 56;

export interface ListWindowView {
  window: ListWindow;
  /** For the element that holds the rows: room for the rows left out above and below. */
  rowsStyle: CSSProperties;
  /** For the scrolling element's `onScroll`. */
  onScroll: () => void;
  /** For the rows' holder's `onFocus`: the rows next to a focused one are in the page before the next key. */
  onFocus: (event: FocusEvent) => void;
}

/**
 * Keeps only the rows near the viewport of `scroller` in the page. `rows` is the element that
 * holds them (and only them), inside `scroller`; every row is as high as the first.
 */
export function useListWindow(
  scroller: RefObject<HTMLElement | null>,
  rows: RefObject<HTMLElement | null>,
  count: number,
): ListWindowView {
  const rowHeight = useRef(ROW_ESTIMATE_PX);
  const [range, setRange] = useState<ListWindow>(() => listWindow(count, ROW_ESTIMATE_PX, 0, 0));

  const update = useCallback(() => {
    const outer = scroller.current;
    const inner = rows.current;
    if (!outer || !inner) return;
    const first = inner.firstElementChild;
    const last = inner.lastElementChild;
    if (first && last) {
      const rendered = inner.childElementCount;
      const measured = (last.getBoundingClientRect().bottom - first.getBoundingClientRect().top) / rendered;
      // Sub-pixel differences between measurements would move the window back and forth.
      if (measured > 0 && Math.abs(measured - rowHeight.current) >= 0.5) rowHeight.current = measured;
    }
    // Where the viewport's top is, counted from the first row (the holder's padding top is where it starts).
    const rowsTop = inner.getBoundingClientRect().top - outer.getBoundingClientRect().top + outer.scrollTop;
    const next = listWindow(count, rowHeight.current, outer.scrollTop - rowsTop, outer.clientHeight);
    setRange((prev) => (prev.start === next.start && prev.end === next.end ? prev : next));
  }, [scroller, rows, count]);

  // After every render: the list may have changed length, the rows their height.
  useLayoutEffect(update);

  useLayoutEffect(() => {
    const outer = scroller.current;
    if (!outer || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => update());
    observer.observe(outer);
    return () => observer.disconnect();
  }, [scroller, update]);

  // The scroll that brings a focused row into view is reported a frame later: a quick Tab must
  // find the next row in the page already.
  const onFocus = useCallback(
    (event: FocusEvent) => {
      const inner = rows.current;
      if (!inner) return;
      const position = Array.prototype.indexOf.call(inner.children, event.target);
      if (position < 0) return;
      setRange((prev) => {
        const index = prev.start + position;
        const start = Math.max(0, Math.min(prev.start, index - OVERSCAN_ROWS));
        const end = Math.min(count, Math.max(prev.end, index + OVERSCAN_ROWS + 1));
        return start === prev.start && end === prev.end ? prev : { start, end };
      });
    },
    [rows, count],
  );

  const window = range.end > count ? listWindow(count, rowHeight.current, 0, 0) : range;
  const rowsStyle: CSSProperties = {
    paddingTop: window.start * rowHeight.current,
    paddingBottom: (count - window.end) * rowHeight.current,
  };
  return { window, rowsStyle, onScroll: update, onFocus };
}
