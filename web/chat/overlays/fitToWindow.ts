import { useLayoutEffect, useRef, useState } from "react";

const MARGIN = 6;

/** Where a box of the given size opened at (x, y) goes so that it stays inside the window. */
export function fitToWindow(
  x: number,
  y: number,
  size: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(x, view.width - size.width - MARGIN));
  const below = y + size.height <= view.height - MARGIN;
  const top = Math.max(MARGIN, below ? y : y - size.height);
  return { left, top };
}

/** Places the element at (x, y), moved inside the window before it is painted. */
export function useFitToWindow<T extends HTMLElement>(x: number, y: number) {
  const ref = useRef<T>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    setPlace(
      fitToWindow(
        x,
        y,
        { width: rect.width, height: rect.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [x, y]);
  return { ref, place };
}
