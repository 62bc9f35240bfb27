// The page's one open overlay: a context menu, the emoji popup, the image overlay, the forward
// dialog or a confirmation. Opening one replaces the open one; a confirmation that goes away
// without an answer of its own is answered false, so every confirmation is answered exactly once.
import { useSyncExternalStore } from "react";
import type { Message } from "../../service/types";

export interface MenuItem {
  label: string;
  icon: string;
  danger?: boolean;
  disabled?: boolean;
  onClick: () => void;
}

/** A menu's entries; "sep" draws a separator line. */
export type MenuEntry = MenuItem | "sep";

export interface MenuReactions {
  /** The emoji shown as chosen. */
  picked: string[];
  onPick: (emoji: string) => void;
}

export interface MenuOverlay {
  kind: "menu";
  x: number;
  y: number;
  items: MenuEntry[];
  reactions?: MenuReactions;
}

export interface EmojiOverlay {
  kind: "emoji";
  x: number;
  y: number;
  onPick: (emoji: string) => void;
  keepOpen: boolean;
}

export interface ImageOverlayRecord {
  kind: "image";
  file: string;
  m: Message;
}

export interface ForwardOverlay {
  kind: "forward";
  ms: Message[];
  done?: () => void;
}

export interface AskOverlay {
  kind: "ask";
  title: string;
  text: string;
  ok: string;
  danger: boolean;
  /** Delivers the answer; only the first call counts. */
  resolve: (answer: boolean) => void;
}

export type Overlay = MenuOverlay | EmojiOverlay | ImageOverlayRecord | ForwardOverlay | AskOverlay;

/** What opens a menu: a mouse event, or any record with its position and time stamp. */
export interface MenuAnchor {
  clientX: number;
  clientY: number;
  timeStamp: number;
  preventDefault(): void;
}

type Listener = () => void;

let current: Overlay | null = null;
const listeners = new Set<Listener>();

function notify(): void {
  for (const listener of Array.from(listeners)) listener();
}

export const overlayStore = {
  get: (): Overlay | null => current,
  subscribe: (listener: Listener): (() => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  /** Time stamp of the last event that opened a menu (-1 before the first). */
  lastMenuTimeStamp: -1,
};

/** Replaces the open overlay; a confirmation that is replaced is first answered false. */
export function setOverlay(next: Overlay | null): void {
  const previous = current;
  // Also when a confirmation replaces another: the first one's caller must not wait forever.
  if (previous !== null && previous.kind === "ask" && previous !== next) previous.resolve(false);
  current = next;
  notify();
}

export function closeOverlay(): void {
  setOverlay(null);
}

/**
 * Removes the overlay without answering it: for a confirmation that has just been answered by its
 * own buttons. Does nothing when that overlay is no longer the open one.
 */
export function removeOverlay(overlay: Overlay): void {
  if (current !== overlay) return;
  current = null;
  notify();
}

export function openMenu(event: MenuAnchor, items: MenuEntry[], reactions?: MenuReactions): void {
  event.preventDefault();
  overlayStore.lastMenuTimeStamp = event.timeStamp;
  setOverlay({ kind: "menu", x: event.clientX, y: event.clientY, items, reactions });
}

export function openEmojiPopup(
  anchor: { x: number; y: number },
  onPick: (emoji: string) => void,
  keepOpen = false,
): void {
  setOverlay({ kind: "emoji", x: anchor.x, y: anchor.y, onPick, keepOpen });
}

/** A failed action is written to the console with the error alone; nothing is shown. */
export function logFailure(promise: Promise<unknown>): void {
  promise.catch((error: unknown) => console.warn(error));
}

/** Runs an action; a promise it returns goes through `logFailure`. */
export function runAction(action: () => unknown): void {
  try {
    const result = action();
    if (result instanceof Promise) logFailure(result);
  } catch (error) {
    console.warn(error);
  }
}

export function useOverlay(): Overlay | null {
  return useSyncExternalStore(overlayStore.subscribe, overlayStore.get, overlayStore.get);
}
