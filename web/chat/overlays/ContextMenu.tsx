import type { MouseEvent } from "react";
import { quickReactions } from "../../state/emoji/catalogue";
import { useFitToWindow } from "./fitToWindow";
import { closeOverlay, openEmojiPopup, runAction, type MenuOverlay } from "./overlayStore";

const keepInside = (event: MouseEvent) => event.stopPropagation();

/** A context menu: an optional row of quick reactions, then the items. */
export function ContextMenu({ menu }: { menu: MenuOverlay }) {
  const { ref, place } = useFitToWindow<HTMLDivElement>(menu.x, menu.y);
  const { reactions } = menu;

  const pick = (emoji: string) => {
    closeOverlay();
    if (reactions) runAction(() => reactions.onPick(emoji));
  };

  return (
    <div ref={ref} className="ctx-menu" style={{ left: place.left, top: place.top }} onMouseDown={keepInside}>
      {reactions && (
        <div className="ctx-reactions">
          {quickReactions.map((emoji) => (
            <button
              key={emoji}
              type="button"
              className={reactions.picked.includes(emoji) ? "on" : undefined}
              onClick={() => pick(emoji)}
            >
              {emoji}
            </button>
          ))}
          <button
            type="button"
            title="Все смайлики"
            onClick={() => openEmojiPopup({ x: place.left, y: place.top }, reactions.onPick, false)}
          >
            ＋
          </button>
        </div>
      )}
      {menu.items.map((entry, index) =>
        entry === "sep" ? (
          <div key={index} className="ctx-sep" />
        ) : (
          <button
            key={index}
            type="button"
            className={entry.danger ? "danger-item" : undefined}
            disabled={entry.disabled}
            onClick={() => {
              closeOverlay();
              runAction(entry.onClick);
            }}
          >
            <span className="ctx-icon">{entry.icon}</span>
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}
