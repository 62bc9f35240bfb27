import { useEffect } from "react";
import { AskDialog } from "./AskDialog";
import { ContextMenu } from "./ContextMenu";
import { EmojiPopup } from "./EmojiPopup";
import { ForwardDialog } from "./ForwardDialog";
import { ImageOverlay } from "./ImageOverlay";
import { textFieldMenuItems } from "./menus";
import { closeOverlay, openMenu, overlayStore, useOverlay, type Overlay } from "./overlayStore";

const NO_TEXT_MENU = new Set(["checkbox", "radio", "button"]);

/** Each opened overlay is drawn afresh, so that a menu measures itself at its new place. */
const keys = new WeakMap<Overlay, number>();
let nextKey = 0;
function keyOf(overlay: Overlay): number {
  let key = keys.get(overlay);
  if (key === undefined) {
    key = ++nextKey;
    keys.set(overlay, key);
  }
  return key;
}

function onContextMenu(event: MouseEvent): void {
  // The platform's own menu never shows.
  event.preventDefault();
  if (event.timeStamp === overlayStore.lastMenuTimeStamp) return; // a view already opened its menu
  const target = event.target;
  if (target instanceof HTMLTextAreaElement || (target instanceof HTMLInputElement && !NO_TEXT_MENU.has(target.type))) {
    openMenu(event, textFieldMenuItems(target));
    return;
  }
  closeOverlay();
}

function closeLight(): void {
  const open = overlayStore.get();
  if (open !== null && (open.kind === "menu" || open.kind === "emoji")) closeOverlay();
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== "Escape" || overlayStore.get() === null) return;
  event.preventDefault();
  closeOverlay();
}

/** Draws the open overlay and holds the window's rules for menus and Escape. */
export function OverlayHost() {
  const overlay = useOverlay();

  useEffect(() => {
    window.addEventListener("contextmenu", onContextMenu);
    window.addEventListener("mousedown", closeLight);
    window.addEventListener("blur", closeLight);
    window.addEventListener("resize", closeLight);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("contextmenu", onContextMenu);
      window.removeEventListener("mousedown", closeLight);
      window.removeEventListener("blur", closeLight);
      window.removeEventListener("resize", closeLight);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, []);

  if (overlay === null) return null;
  const key = keyOf(overlay);
  switch (overlay.kind) {
    case "menu":
      return <ContextMenu key={key} menu={overlay} />;
    case "emoji":
      return <EmojiPopup key={key} popup={overlay} />;
    case "image":
      return <ImageOverlay key={key} overlay={overlay} />;
    case "forward":
      return <ForwardDialog key={key} overlay={overlay} />;
    case "ask":
      return <AskDialog key={key} overlay={overlay} />;
  }
}
