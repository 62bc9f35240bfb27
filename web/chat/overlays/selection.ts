// The page's message selection: the messages picked in one chat, in the order they were picked.
import { useSyncExternalStore } from "react";
import type { Message } from "../../service/types";

export interface MessageSelection {
  chatId: number;
  /** Never empty: an empty selection is stored as null. */
  ids: number[];
}

type Listener = () => void;

let selection: MessageSelection | null = null;
const listeners = new Set<Listener>();

export const selectionStore = {
  get: (): MessageSelection | null => selection,
  subscribe: (listener: Listener): (() => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};

/** The page's message selection, or null. */
export function useSelection(): MessageSelection | null {
  return useSyncExternalStore(selectionStore.subscribe, selectionStore.get, selectionStore.get);
}

export function setSelection(next: MessageSelection | null): void {
  selection = next === null || next.ids.length === 0 ? null : { chatId: next.chatId, ids: [...next.ids] };
  for (const listener of Array.from(listeners)) listener();
}

export function clearSelection(): void {
  if (selection !== null) setSelection(null);
}

export function isSelectable(m: Message): boolean {
  return !m.deleted && m.kind !== "system" && m.kind !== "call";
}

/** An image or file whose file is expired or removed on the service. */
export function isGoneMedia(m: Message): boolean {
  if (m.kind !== "image" && m.kind !== "file") return false;
  try {
    const body: unknown = JSON.parse(m.body);
    if (body === null || typeof body !== "object") return false;
    const { expired, removed } = body as { expired?: unknown; removed?: unknown };
    return expired === true || removed === true;
  } catch {
    return false;
  }
}

export function isForwardable(m: Message): boolean {
  return isSelectable(m) && !isGoneMedia(m);
}

export function toggleSelect(m: Message): void {
  if (!isSelectable(m)) return;
  if (selection === null || selection.chatId !== m.chat_id) {
    setSelection({ chatId: m.chat_id, ids: [m.id] });
    return;
  }
  const ids = selection.ids.includes(m.id) ? selection.ids.filter((id) => id !== m.id) : [...selection.ids, m.id];
  setSelection({ chatId: selection.chatId, ids });
}

/** "1 сообщение", "2 сообщения", "5 сообщений". */
export function messagesCount(n: number): string {
  const ones = n % 10;
  const tens = n % 100;
  if (ones === 1 && tens !== 11) return n + " сообщение";
  if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return n + " сообщения";
  return n + " сообщений";
}
