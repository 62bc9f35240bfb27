import type { MouseEvent } from "react";
import { EmojiPicker } from "../EmojiPicker";
import { useFitToWindow } from "./fitToWindow";
import { closeOverlay, runAction, type EmojiOverlay } from "./overlayStore";

const keepInside = (event: MouseEvent) => event.stopPropagation();

export function EmojiPopup({ popup }: { popup: EmojiOverlay }) {
  const { ref, place } = useFitToWindow<HTMLDivElement>(popup.x, popup.y);
  const onPick = (emoji: string) => {
    if (!popup.keepOpen) closeOverlay();
    runAction(() => popup.onPick(emoji));
  };
  return (
    <div ref={ref} className="emoji-popup" style={{ left: place.left, top: place.top }} onMouseDown={keepInside}>
      <EmojiPicker onPick={onPick} />
    </div>
  );
}
