// Pieces the composer uses from other parts of the chat screen: the overlay host (closing overlays,
// the field's menu, the emoji popup, text insertion), the GIF picker with its recents, and the
// uploads panel. Each is found by its exported name when its module is present, looked up at the
// moment of use, so those modules may import the chat view (and through it the composer) freely.
import type { ComponentType } from "react";
import type { GifItem } from "../../service/types";
import type { UploadItem } from "../../state/files/uploads";
import { byExportName } from "../kit/byExportName";

type Module = Record<string, unknown>;

const modules: Record<string, Module> = import.meta.glob<Module>(
  [
    "../**/*.{ts,tsx}",
    "../../state/**/*ecent*.ts",
    "!./**",
    "!../Composer*.{ts,tsx}",
    "!../chatParts.ts",
    "!../kit/**",
    "!**/*.test.{ts,tsx}",
    "!**/*.bench.{ts,tsx}",
  ],
  { eager: true },
);

const provided = byExportName(modules);

export interface MenuItem {
  label: string;
  icon: string;
  danger?: boolean;
  disabled?: boolean;
  onClick: () => void;
}

export type MenuEntry = MenuItem | "sep";

export interface MenuAnchor {
  clientX: number;
  clientY: number;
  timeStamp: number;
  preventDefault(): void;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

export function closeOpenOverlay(): void {
  provided<() => void>("closeOverlay", "function")?.();
}

/** Opens the emoji popup above the anchor; false when the page has no emoji popup. */
export function openComposerEmoji(anchor: { x: number; y: number }, onPick: (emoji: string) => void, keepOpen: boolean): boolean {
  const open = provided<(a: { x: number; y: number }, pick: (emoji: string) => void, keep: boolean) => void>(
    "openEmojiPopup",
    "function",
  );
  if (!open) return false;
  open(anchor, onPick, keepOpen);
  return true;
}

/** Opens the field's menu (the text-field items, a separator, then `extra`); false when none can be shown. */
export function openFieldMenu(anchor: MenuAnchor, field: TextField, extra: MenuItem): boolean {
  const openMenu = provided<(a: MenuAnchor, items: MenuEntry[]) => void>("openMenu", "function");
  const fieldItems = provided<(f: TextField) => MenuEntry[]>("textFieldMenuItems", "function");
  if (!openMenu || !fieldItems) return false;
  openMenu(anchor, [...fieldItems(field), "sep", extra]);
  return true;
}

/** Inserts the text at the field's selection so that the field's own input event reports it. */
export function insertIntoField(field: TextField, text: string): void {
  provided<(f: TextField, t: string) => void>("insertText", "function")?.(field, text);
}

export interface GifPickerProps {
  onPick: (item: GifItem) => void;
  onClose: () => void;
}

export const gifPicker = () => provided<ComponentType<GifPickerProps>>("GifPicker", "function");

export function rememberGif(item: GifItem): void {
  provided<{ add?: (item: GifItem) => void }>("gifRecents", "object")?.add?.(item);
}

export const uploadsPanel = () => provided<ComponentType<{ items: UploadItem[] }>>("UploadsPanel", "function");
