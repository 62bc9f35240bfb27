import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { Chat, Message } from "../service/types";
import { controller } from "../state/controller/instance";
import { historyOf, MessageHistory } from "../state/history";
import { useAppStore } from "../state/useAppStore";
import { dayLabel } from "./kit/time";
import { useSelection } from "./overlays/selection";
import { highestReadMark, rangeEntries, readMarks, sameEntry, type ListEntry } from "./listModel";
import { GREW_EVENT } from "./LinkCard";
import { MessageRow } from "./MessageRow";
import { needsMoreToFill, onScrollDecision } from "./scrollModel";
import { AROUND_JUMP, ESTIMATE_PX, FIRST_ROWS, nextWindow, OVERSCAN_PX } from "./windowModel";

interface ScrollState {
  stick: boolean;
  bottomMark: number;
  /** The first row reaching into the pane and its distance from the pane's top, kept through every change above it. */
  anchorId: number | null;
  anchorOffset: number;
  /** A jump's smooth scroll runs until its scroll events stop for a moment (performance.now time). */
  jumpingUntil: number;
  /** The jump's scroll is smooth: nothing else may scroll until it comes to rest. */
  smooth: boolean;
  /** The row a jump went to: kept centred through every change until the user scrolls. */
  focusId: number | null;
}

/** The above spacer's height for the first row drawn: measures further down must not move it. */
interface AboveSpace {
  start: number;
  px: number;
}

/** The rows drawn, by the first and the last message; a null `last` reaches to the newest message. */
interface DrawnRange {
  first: Message;
  last: Message | null;
}

/** Quiet time after the last scroll event of a jump's smooth scroll. */
const JUMP_SETTLE_MS = 200;
/** The part of the pane a PageUp or PageDown moves by, as the browser's own paging does. */
const PAGE_STEP = 0.875;

const NAVIGATION_KEYS = new Set(["End", "Home", "PageUp", "PageDown"]);

/** How far the centre of `row` is below the centre of the pane. */
function centreDistance(el: HTMLElement, row: HTMLElement): number {
  const r = row.getBoundingClientRect();
  const pane = el.getBoundingClientRect();
  return r.top + r.height / 2 - (pane.top + pane.height / 2);
}

function editable(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))
  );
}

// The list takes the keyboard when clicked (for End, Home and paging) but is never tabbed to, so it shows no focus ring.
const listStyle = { overflowAnchor: "none", outline: "none" } as const;

// A column of its own, as the rows' own column lays them out.
const itemStyle = { display: "flex", flexDirection: "column" } as const;

/** One row with the day separator before it; drawn again only when it would change. */
const Item = memo(
  function Item({ entry }: { entry: ListEntry }) {
    return (
      <div style={itemStyle} data-row={entry.row.m.id}>
        {entry.day !== null && <div className="day">{entry.day}</div>}
        <MessageRow {...entry.row} />
      </div>
    );
  },
  (a, b) => sameEntry(a.entry, b.entry),
);

/** Running total of the measured row heights, by message id. */
class RowHeights {
  private readonly byId = new Map<number, number>();
  private total = 0;

  set(id: number, height: number): void {
    if (height <= 0) return;
    const old = this.byId.get(id);
    if (old === height) return;
    this.total += height - (old ?? 0);
    this.byId.set(id, height);
  }

  /** The mean measured height, the estimate before anything was measured. */
  mean(): number {
    return this.byId.size === 0 ? ESTIMATE_PX : this.total / this.byId.size;
  }
}

/**
 * The loaded messages of one chat, with its scrolling rules. Only the rows near the viewport are in
 * the document; the rest are spacers counted at the mean measured row height, and whatever changes
 * above the rows on screen (rows added or taken out, an older page, the loading line) is made up for
 * by keeping the first row in the pane where it was. Mounted anew for every chat.
 */
export function MessageList({ chat }: { chat: Chat }) {
  const history = useAppStore((s) => s.messages[chat.id]);
  const me = useAppStore((s) => s.me);
  const users = useAppStore((s) => s.users);
  const jump = useAppStore((s) => s.jump);
  const selection = useSelection();
  const selecting = selection !== null && selection.chatId === chat.id;

  const box = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const rowsBox = useRef<HTMLDivElement | null>(null);
  const scroll = useRef<ScrollState>({
    stick: true,
    bottomMark: 0,
    anchorId: null,
    anchorOffset: 0,
    jumpingUntil: 0,
    smooth: false,
    focusId: null,
  });
  const aboveSpace = useRef<AboveSpace>({ start: 0, px: 0 });
  const heights = useRef(new RowHeights());
  const [drawn, setDrawn] = useState<DrawnRange | null>(null);
  /** The message a jump goes to while its row is being drawn: centred once it is in the document. */
  const pendingJump = useRef<number | null>(null);
  /** Measures the rows again once a jump's scrolling has come to rest. */
  const jumpTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const meId = me?.id ?? 0;
  // In the order the messages were written: a new message comes last whatever ids came before it.
  const held = (history ? historyOf(history) : MessageHistory.empty).timeline;
  const count = held.length;
  const reads = chat.reads;
  const highestRead = useMemo(() => highestReadMark(reads, meId), [reads, meId]);
  const marks = useMemo(() => readMarks(reads, meId), [reads, meId]);
  const selectedIds = useMemo(() => (selecting ? new Set(selection.ids) : null), [selecting, selection]);

  // While the list follows the bottom, the rows drawn reach to the newest message.
  const start = drawn === null ? Math.max(0, count - FIRST_ROWS) : Math.min(held.bound(drawn.first), count);
  const end =
    drawn === null || drawn.last === null || scroll.current.stick
      ? count
      : Math.max(start, held.bound(drawn.last, true));
  const entries = useMemo(
    () =>
      rangeEntries(
        { isGroup: chat.kind === "group", meId, users, highestRead, marks, selected: selectedIds, dayLabel },
        held,
        start,
        end,
      ),
    [held, start, end, chat.kind, meId, users, highestRead, marks, selectedIds],
  );
  const rowHeight = heights.current.mean();
  if (aboveSpace.current.start !== start) aboveSpace.current = { start, px: Math.round(start * rowHeight) };
  const above = aboveSpace.current.px;
  const below = Math.round((count - end) * rowHeight);

  const toBottom = useCallback((el: HTMLDivElement) => {
    el.scrollTop = el.scrollHeight;
    scroll.current.bottomMark = el.scrollTop;
  }, []);

  const fillPane = useCallback(
    (el: HTMLDivElement) => {
      if (needsMoreToFill(el)) void controller.loadOlder(chat.id);
    },
    [chat.id],
  );

  /**
   * Puts the row being read back where it was after a change above it or of its own size: the row a
   * jump went to back at the centre, else the anchor row at its offset. Not while following the
   * bottom, nor during a jump's smooth scroll (it is centred once that comes to rest).
   */
  const restore = useCallback((el: HTMLDivElement) => {
    const s = scroll.current;
    if (s.stick || (s.smooth && performance.now() < s.jumpingUntil)) return;
    if (s.focusId !== null) {
      const row = el.querySelector<HTMLElement>(`[data-id="${s.focusId}"]`);
      if (row) {
        const distance = centreDistance(el, row);
        if (Math.abs(distance) > 0.5) el.scrollTop += distance;
        return;
      }
    }
    if (s.anchorId === null) return;
    const row = rowsBox.current?.querySelector<HTMLElement>(`[data-row="${s.anchorId}"]`)?.lastElementChild;
    if (!row) return;
    const moved = row.getBoundingClientRect().top - el.getBoundingClientRect().top - s.anchorOffset;
    if (moved !== 0) el.scrollTop += moved;
  }, []);

  /** Measures the drawn rows, notes the anchor, and asks for other rows when the viewport nears an edge. */
  const settle = useCallback(
    (el: HTMLDivElement) => {
      const rows = rowsBox.current;
      if (!rows) return;
      const paneTop = el.getBoundingClientRect().top;
      const items = rows.children;
      const edges: number[] = [];
      const s = scroll.current;
      s.anchorId = null;
      let last = 0;
      // At the very top with rows above not drawn (Home, the scroll bar dragged up): the first rows come to the top.
      const toTop = el.scrollTop <= 0 && start > 0;
      let straddling: { id: number; offset: number } | null = null;
      for (let i = 0; i < items.length; i++) {
        const r = (items[i] as HTMLElement).getBoundingClientRect();
        const id = Number((items[i] as HTMLElement).dataset.row);
        heights.current.set(id, r.height);
        const top = r.top - paneTop;
        edges.push(top + el.scrollTop);
        if (!toTop && s.anchorId === null && r.bottom - paneTop > 0 && r.top - paneTop < el.clientHeight) {
          // The message itself, not its day separator (which goes away when an older page ends on the same day).
          const row = (items[i] as HTMLElement).lastElementChild ?? items[i];
          const offset = row.getBoundingClientRect().top - paneTop;
          // The first row that starts in the pane: one cut by the pane's top may still grow at its foot
          // (a link card, a picture), which would push the rows being read down.
          straddling ??= { id, offset };
          if (offset >= 0) {
            s.anchorId = id;
            s.anchorOffset = offset;
          }
        }
        last = r.bottom - paneTop + el.scrollTop;
      }
      if (s.anchorId === null && straddling !== null) {
        s.anchorId = straddling.id;
        s.anchorOffset = straddling.offset;
      }
      edges.push(items.length > 0 ? last : above);
      if (performance.now() < s.jumpingUntil || pendingJump.current) return;
      const next = nextWindow({
        length: count,
        start,
        end,
        viewTop: el.scrollTop,
        viewHeight: el.clientHeight,
        edges,
        rowHeight: heights.current.mean(),
      });
      if (s.stick) next.end = count;
      // The first rows drawn are held by their messages from then on: a new message must not slide them.
      if (next.start === start && next.end === end && drawn !== null) return;
      const first = held.at(next.start);
      if (!first) return;
      setDrawn({ first, last: next.end >= count ? null : (held.at(next.end - 1) as Message) });
    },
    [held, count, start, end, above, drawn],
  );
  const settleRef = useRef(settle);
  settleRef.current = settle;

  /** Holds the rows drawn as they are until the jump's scrolling comes to rest, then draws what is near the pane. */
  const holdForJump = useCallback(
    (el: HTMLDivElement) => {
      scroll.current.jumpingUntil = performance.now() + JUMP_SETTLE_MS;
      clearTimeout(jumpTimer.current);
      jumpTimer.current = setTimeout(() => {
        if (box.current !== el) return;
        scroll.current.smooth = false;
        restore(el);
        settleRef.current(el);
      }, JUMP_SETTLE_MS);
    },
    [restore],
  );
  useEffect(() => () => clearTimeout(jumpTimer.current), []);

  /** Centres a drawn row and restarts its flash: smoothly when it is near the pane, at once otherwise. */
  const startJump = useCallback(
    (el: HTMLDivElement, row: HTMLElement) => {
      const s = scroll.current;
      s.stick = false;
      s.focusId = Number(row.dataset.id);
      holdForJump(el);
      const distance = centreDistance(el, row);
      // A smooth scroll across rows that are not drawn would pass over blank space on its way.
      s.smooth = Math.abs(distance) <= el.clientHeight + OVERSCAN_PX;
      if (s.smooth) row.scrollIntoView({ block: "center", behavior: "smooth" });
      else el.scrollTo({ top: el.scrollTop + distance, behavior: "instant" });
      row.classList.remove("flash");
      void row.offsetWidth;
      row.classList.add("flash");
    },
    [holdForJump],
  );

  // After every change of the rows, before paint: follow the bottom, or keep the anchor row in place.
  const loading = history?.loading ?? false;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !history) return;
    const s = scroll.current;
    if (pendingJump.current) {
      const row = el.querySelector<HTMLElement>(`[data-id="${pendingJump.current}"]`);
      if (row) {
        pendingJump.current = null;
        startJump(el, row);
      }
    } else if (s.stick) {
      toBottom(el);
    } else {
      restore(el);
    }
    settle(el);
    fillPane(el);
  }, [history, entries, above, below, loading, drawn, toBottom, fillPane, settle, startJump, restore]);

  // Sizes, pictures and link cards: follow the bottom while stuck.
  const ready = history !== undefined;
  useEffect(() => {
    const el = box.current;
    const inner = content.current;
    if (!ready || !el || !inner) return;
    // A row that grows (a link card's preview, a picture) keeps the row being read in place.
    const follow = () => {
      if (scroll.current.stick) toBottom(el);
      else restore(el);
    };
    const resized = () => {
      follow();
      settleRef.current(el);
      fillPane(el);
    };
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(resized) : null;
    observer?.observe(el);
    observer?.observe(inner);
    el.addEventListener("load", follow, true);
    el.addEventListener(GREW_EVENT, follow);
    return () => {
      observer?.disconnect();
      el.removeEventListener("load", follow, true);
      el.removeEventListener(GREW_EVENT, follow);
    };
  }, [ready, toBottom, fillPane, restore]);

  const onScroll = () => {
    const el = box.current;
    if (!el) return;
    const s = scroll.current;
    const decision = onScrollDecision(el, s.stick, s.bottomMark);
    const now = performance.now();
    if (now < s.jumpingUntil) {
      // A jump's own scrolling (which may start at the bottom) does not make the list follow again.
      holdForJump(el);
    } else {
      s.stick = decision.stick;
      if (decision.toBottom) toBottom(el);
    }
    settle(el);
    if (decision.loadOlder) void controller.loadOlder(chat.id);
  };

  /** The user takes over the scrolling: a jump's row is no longer held at the centre. */
  const userScrolls = () => {
    scroll.current.focusId = null;
  };

  // The browser animates these keys, and rows drawn or taken out on the way would stop it short:
  // they go there at once.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const el = box.current;
    if (!el || event.defaultPrevented || event.altKey || event.shiftKey || event.metaKey) return;
    if (!NAVIGATION_KEYS.has(event.key) || editable(event.target)) return;
    event.preventDefault();
    userScrolls();
    if (event.key === "End") el.scrollTop = el.scrollHeight;
    else if (event.key === "Home") el.scrollTop = 0;
    else el.scrollTop += (event.key === "PageDown" ? 1 : -1) * Math.round(el.clientHeight * PAGE_STEP);
  };

  // Jump requests: draw the rows around the message, centre it, flash it, and consume the request.
  useLayoutEffect(() => {
    const el = box.current;
    if (!jump || jump.chatId !== chat.id || !el) return;
    const at = held.indexOf(jump.id);
    if (at < 0) return;
    controller.store.set({ jump: null });
    scroll.current.stick = false;
    const row = at >= start && at < end ? el.querySelector<HTMLElement>(`[data-id="${jump.id}"]`) : null;
    if (row) {
      // Drawn already: keep these rows (over any change of them asked for before) while it scrolls there.
      pendingJump.current = null;
      setDrawn({
        first: held.at(start) as Message,
        last: end >= count ? null : (held.at(end - 1) as Message),
      });
      startJump(el, row);
      return;
    }
    pendingJump.current = jump.id;
    const from = Math.max(0, at - AROUND_JUMP);
    const to = Math.min(count, at + AROUND_JUMP + 1);
    setDrawn({
      first: held.at(from) as Message,
      last: to >= count ? null : (held.at(to - 1) as Message),
    });
  }, [jump, chat.id, held, start, end, count, startJump]);

  if (!history) return <div className="messages center muted">Загрузка…</div>;

  return (
    <div
      ref={box}
      className={selecting ? "messages selecting" : "messages"}
      style={listStyle}
      tabIndex={-1}
      onScroll={onScroll}
      onKeyDown={onKeyDown}
      onWheel={userScrolls}
      onPointerDown={userScrolls}
      onTouchStart={userScrolls}
    >
      <div ref={content}>
        {history.loading && <div className="muted center small">Загрузка…</div>}
        {count === 0 && <div className="muted center">Сообщений пока нет — напиши первым</div>}
        <div style={{ height: above, flex: "none" }} />
        <div ref={rowsBox} style={itemStyle}>
          {entries.map((entry) => (
            <Item key={entry.row.m.id} entry={entry} />
          ))}
        </div>
        <div style={{ height: below, flex: "none" }} />
      </div>
    </div>
  );
}
