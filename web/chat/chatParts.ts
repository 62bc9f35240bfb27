// Pieces of the chat screen that live in their own modules: menus, dialogs, the selection, the
// composer's bus, the pin bar, the selection bar, the voice-room panel and the group dialog.
// Each is found by its exported name when its module is present and looked up at the moment of
// use, so the modules may import the message list's own pieces without an import cycle.
import { useSyncExternalStore, type ComponentType, type MouseEvent } from "react";
import type { Chat, Message, User } from "../service/types";
import { byExportName } from "./kit/byExportName";

type Module = Record<string, unknown>;

const modules: Record<string, Module> = import.meta.glob<Module>(
  [
    "./**/*.{ts,tsx}",
    "../calls/**/*.tsx",
    "../shell/**/*Dialog*.tsx",
    "!./chatParts.ts",
    "!./kit/**",
    "!**/*.test.{ts,tsx}",
    "!**/*.bench.{ts,tsx}",
  ],
  { eager: true },
);

const provided = byExportName(modules);

function call<A extends unknown[]>(name: string, ...args: A): boolean {
  const fn = provided<(...a: A) => unknown>(name, "function");
  if (!fn) return false;
  const result = fn(...args);
  if (result instanceof Promise) result.catch((error: unknown) => console.warn(error));
  return true;
}

// ---- menus and dialogs

export interface ReactionRow {
  picked: string[];
  onPick: (emoji: string) => void;
}

export interface MenuAnchor {
  clientX: number;
  clientY: number;
  timeStamp: number;
  preventDefault(): void;
}

export const openMessageMenu = (event: MouseEvent, m: Message) => void call("openMessageMenu", event, m);
export const openUserMenu = (event: MouseEvent, user: User | undefined) => void call("openUserMenu", event, user);
export const openChatMenu = (event: MouseEvent, chat: Chat) => void call("openChatMenu", event, chat);
export const openMenu = (anchor: MenuAnchor, items: unknown[], reactions: ReactionRow) =>
  void call("openMenu", anchor, items, reactions);
export const confirmDeleteMessage = (m: Message) => void call("confirmDeleteMessage", m);
export const openForwardDialog = (m: Message) => void call("openForwardDialog", m);
export const openImage = (file: string, m: Message) => void call("openImage", file, m);

// ---- the composer's bus

interface Bus {
  reply?(m: Message): void;
  edit?(m: Message): void;
  attach?(files: File[]): void;
}

function bus(): Bus | null {
  return provided<Bus>("ComposerBus", "object") ?? provided<Bus>("composerBus", "object");
}

export const composerReply = (m: Message) => bus()?.reply?.(m);
export const composerEdit = (m: Message) => bus()?.edit?.(m);
export const composerAttach = (files: File[]) => bus()?.attach?.(files);

// ---- the message selection

export interface MessageSelection {
  chatId: number;
  ids: number[];
}

interface SelectionStore {
  get(): MessageSelection | null;
  subscribe(listener: () => void): () => void;
}

const noSelection: SelectionStore = { get: () => null, subscribe: () => () => {} };

function selectionStore(): SelectionStore {
  return provided<SelectionStore>("selectionStore", "object") ?? noSelection;
}

/** The page's message selection, or null. */
export function useSelection(): MessageSelection | null {
  const store = selectionStore();
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

export const toggleSelect = (m: Message) => void call("toggleSelect", m);
export const clearSelection = () => void call("clearSelection");

function goneFile(m: Message): boolean {
  try {
    const body: unknown = JSON.parse(m.body);
    if (body === null || typeof body !== "object") return false;
    const { expired, removed } = body as { expired?: unknown; removed?: unknown };
    return expired === true || removed === true;
  } catch {
    return false;
  }
}

export function isSelectable(m: Message): boolean {
  const fn = provided<(m: Message) => boolean>("isSelectable", "function");
  if (fn) return fn(m);
  return !m.deleted && m.kind !== "system" && m.kind !== "call";
}

export function isForwardable(m: Message): boolean {
  const fn = provided<(m: Message) => boolean>("isForwardable", "function");
  if (fn) return fn(m);
  return isSelectable(m) && !((m.kind === "image" || m.kind === "file") && goneFile(m));
}

// ---- views mounted by the chat view

export interface ChatOnly {
  chat: Chat;
}

export const pinBar = () => provided<ComponentType<ChatOnly>>("PinBar", "function");
export const selectionBar = () => provided<ComponentType<{ chat: Chat; ids: number[] }>>("SelectionBar", "function");
export const voiceRoomPanel = () =>
  provided<ComponentType<{ chat: Chat; onJoin: () => void }>>("VoiceRoomPanel", "function");
export const groupDialog = () => provided<ComponentType<{ chat: Chat; onClose: () => void }>>("GroupDialog", "function");
