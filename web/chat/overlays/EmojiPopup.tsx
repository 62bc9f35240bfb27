import type { ComponentType, MouseEvent } from "react";
import { emojiCategories } from "../../state/emoji/catalogue";
import { rememberEmoji } from "../../state/emoji/recents";
import { useFitToWindow } from "./fitToWindow";
import { closeOverlay, runAction, type EmojiOverlay } from "./overlayStore";

type Module = Record<string, unknown>;
type PickerView = ComponentType<{ onPick: (emoji: string) => void }>;

// The emoji picker lives in its own module; it is used when present.
const pickers: Record<string, Module> = import.meta.glob<Module>(["../**/EmojiPicker.tsx", "!**/*.test.tsx"], {
  eager: true,
});

function emojiPicker(): PickerView | null {
  for (const module of Object.values(pickers)) {
    const view = module.EmojiPicker;
    if (typeof view === "function") return view as PickerView;
  }
  return null;
}

/** Until the picker module is there: every emoji of the catalogue in one grid. */
function PlainPicker({ onPick }: { onPick: (emoji: string) => void }) {
  return (
    <div className="emoji-picker">
      <div className="emoji-grid">
        {emojiCategories.flatMap((category) =>
          category.list.map((emoji) => (
            <button
              key={category.id + emoji}
              type="button"
              onClick={() => {
                rememberEmoji(emoji);
                onPick(emoji);
              }}
            >
              {emoji}
            </button>
          )),
        )}
      </div>
    </div>
  );
}

const keepInside = (event: MouseEvent) => event.stopPropagation();

export function EmojiPopup({ popup }: { popup: EmojiOverlay }) {
  const { ref, place } = useFitToWindow<HTMLDivElement>(popup.x, popup.y);
  const Picker = emojiPicker() ?? PlainPicker;
  const onPick = (emoji: string) => {
    if (!popup.keepOpen) closeOverlay();
    runAction(() => popup.onPick(emoji));
  };
  return (
    <div ref={ref} className="emoji-popup" style={{ left: place.left, top: place.top }} onMouseDown={keepInside}>
      <Picker onPick={onPick} />
    </div>
  );
}
