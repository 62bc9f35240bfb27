import { Fragment, memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import type { Chat } from "../service/types";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { dayLabel } from "./kit/time";
import { useSelection } from "./overlays/selection";
import { highestReadMark, listBlocks, listEntries, messageIndex, readMarks, sameBlock, type ListEntry } from "./listModel";
import { GREW_EVENT } from "./LinkCard";
import { MessageRow } from "./MessageRow";
import { needsMoreToFill, onListChange, onScrollDecision } from "./scrollModel";

interface ScrollState {
  stick: boolean;
  bottomMark: number;
  lastHeight: number;
  firstId: number | undefined;
  seen: boolean;
  loading: boolean;
  /** A jump's smooth scroll runs until its scroll events stop for a moment (performance.now time). */
  jumpingUntil: number;
}

/** Quiet time after the last scroll event of a jump's smooth scroll. */
const JUMP_SETTLE_MS = 200;

// A column of its own, as the rows' own column lays them out.
const blockStyle = { display: "flex", flexDirection: "column" } as const;

/** A block of rows, drawn again only when one of its rows would change. */
const Block = memo(
  function Block({ entries }: { entries: ListEntry[] }) {
    return (
      <div style={blockStyle}>
        {entries.map(({ day, row }) => (
          <Fragment key={row.m.id}>
            {day !== null && <div className="day">{day}</div>}
            <MessageRow {...row} />
          </Fragment>
        ))}
      </div>
    );
  },
  (a, b) => sameBlock(a.entries, b.entries),
);

/** The loaded messages of one chat, with its scrolling rules. Mounted anew for every chat. */
export function MessageList({ chat }: { chat: Chat }) {
  const history = useAppStore((s) => s.messages[chat.id]);
  const me = useAppStore((s) => s.me);
  const users = useAppStore((s) => s.users);
  const jump = useAppStore((s) => s.jump);
  const selection = useSelection();
  const selecting = selection !== null && selection.chatId === chat.id;

  const box = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const scroll = useRef<ScrollState>({ stick: true, bottomMark: 0, lastHeight: 0, firstId: undefined, seen: false, loading: false, jumpingUntil: 0 });

  const meId = me?.id ?? 0;
  const list = history?.list;
  const reads = chat.reads;
  const index = useMemo(() => messageIndex(list ?? []), [list]);
  const highestRead = useMemo(() => highestReadMark(reads, meId), [reads, meId]);
  const marks = useMemo(() => readMarks(reads, meId), [reads, meId]);
  const selectedIds = useMemo(() => (selecting ? new Set(selection.ids) : null), [selecting, selection]);
  const entries = useMemo(
    () =>
      listEntries({
        list: list ?? [],
        isGroup: chat.kind === "group",
        meId,
        users,
        highestRead,
        marks,
        index,
        selected: selectedIds,
        dayLabel,
      }),
    [list, chat.kind, meId, users, highestRead, marks, index, selectedIds],
  );

  // Blocks count from the newest message first shown, so their keys stay put as the list grows.
  const pivot = useRef<number | null>(null);
  if (pivot.current === null && list && list.length > 0) pivot.current = list[list.length - 1].id;
  const blocks = useMemo(() => listBlocks(entries, list ?? [], pivot.current ?? 0), [entries, list]);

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

  // After every change of the list, before paint.
  const loading = history?.loading ?? false;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !list) return;
    const s = scroll.current;
    const firstId = list.length > 0 ? list[0].id : undefined;
    const action = onListChange({
      lastFirstId: s.seen ? (s.firstId ?? -1) : undefined,
      firstId: firstId ?? -1,
      lastHeight: s.lastHeight,
      topChanged: loading !== s.loading,
      stick: s.stick,
    });
    if (action === "keep") {
      // The bottom mark moves with the content, or the next scroll would count as still at the mark.
      const added = el.scrollHeight - s.lastHeight;
      el.scrollTop += added;
      s.bottomMark += added;
    } else if (action === "bottom") toBottom(el);
    s.firstId = firstId;
    s.seen = true;
    s.loading = loading;
    s.lastHeight = el.scrollHeight;
    fillPane(el);
  }, [list, loading, toBottom, fillPane]);

  // Sizes, pictures and link cards: follow the bottom while stuck.
  const ready = history !== undefined;
  useEffect(() => {
    const el = box.current;
    const inner = content.current;
    if (!ready || !el || !inner) return;
    const follow = () => {
      if (scroll.current.stick) toBottom(el);
      scroll.current.lastHeight = el.scrollHeight;
    };
    const resized = () => {
      follow();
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
  }, [ready, toBottom, fillPane]);

  const onScroll = () => {
    const el = box.current;
    if (!el) return;
    const s = scroll.current;
    const decision = onScrollDecision(el, s.stick, s.bottomMark);
    const now = performance.now();
    if (now < s.jumpingUntil) {
      // A jump's own scrolling (which may start at the bottom) does not make the list follow again.
      s.jumpingUntil = now + JUMP_SETTLE_MS;
    } else {
      s.stick = decision.stick;
      if (decision.toBottom) toBottom(el);
    }
    s.lastHeight = el.scrollHeight;
    if (decision.loadOlder) void controller.loadOlder(chat.id);
  };

  // Jump requests: centre the row, flash it, and consume the request.
  useLayoutEffect(() => {
    const el = box.current;
    if (!jump || jump.chatId !== chat.id || !el) return;
    const row = el.querySelector<HTMLElement>(`[data-id="${jump.id}"]`);
    if (!row) return;
    controller.store.set({ jump: null });
    scroll.current.stick = false;
    scroll.current.jumpingUntil = performance.now() + JUMP_SETTLE_MS;
    row.scrollIntoView({ block: "center", behavior: "smooth" });
    row.classList.remove("flash");
    void row.offsetWidth;
    row.classList.add("flash");
  }, [jump, chat.id, list]);

  if (!history) return <div className="messages center muted">Загрузка…</div>;

  return (
    <div
      ref={box}
      className={selecting ? "messages selecting" : "messages"}
      style={{ overflowAnchor: "none" }}
      onScroll={onScroll}
    >
      <div ref={content}>
        {history.loading && <div className="muted center small">Загрузка…</div>}
        {history.list.length === 0 && <div className="muted center">Сообщений пока нет — напиши первым</div>}
        {blocks.map((block) => (
          <Block key={block.key} entries={block.entries} />
        ))}
      </div>
    </div>
  );
}
