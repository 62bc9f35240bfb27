// What the composer asks of the page's overlays: closing the open one, the emoji popup, the field's
// menu and text insertion; and the GIF recents.
import type { GifItem } from "../../service/types";
import { insertText, textFieldMenuItems } from "../overlays/menus";
import { closeOverlay, openEmojiPopup, openMenu, type MenuAnchor, type MenuItem } from "../overlays/overlayStore";
import { gifRecents } from "../pickers/gifRecents";

type TextField = HTMLInputElement | HTMLTextAreaElement;

export function closeOpenOverlay(): void {
  closeOverlay();
}

/** Opens the emoji popup above the anchor. */
export function openComposerEmoji(
  anchor: { x: number; y: number },
  onPick: (emoji: string) => void,
  keepOpen: boolean,
): void {
  openEmojiPopup(anchor, onPick, keepOpen);
}

/** Opens the field's menu: the text-field items, a separator, then `extra`. */
export function openFieldMenu(anchor: MenuAnchor, field: TextField, extra: MenuItem): void {
  openMenu(anchor, [...textFieldMenuItems(field), "sep", extra]);
}

/** Inserts the text at the field's selection so that the field's own input event reports it. */
export function insertIntoField(field: TextField, text: string): void {
  insertText(field, text);
}

export function rememberGif(item: GifItem): void {
  gifRecents.add(item);
}
