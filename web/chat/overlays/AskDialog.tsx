import type { MouseEvent } from "react";
import { answerAsk } from "./dialogs";
import type { AskOverlay } from "./overlayStore";

const keepInside = (event: MouseEvent) => event.stopPropagation();

/** The confirmation: a title, a text, "Отмена" and the confirm button, which has the focus. */
export function AskDialog({ overlay }: { overlay: AskOverlay }) {
  const answer = (yes: boolean) => answerAsk(overlay, yes);
  return (
    <div className="overlay" onMouseDown={() => answer(false)}>
      <div className="modal ask" onMouseDown={keepInside}>
        <h2>{overlay.title}</h2>
        <p>{overlay.text}</p>
        <div className="ask-actions">
          <button type="button" className="ghost" onClick={() => answer(false)}>
            Отмена
          </button>
          <button
            type="button"
            className={overlay.danger ? "danger" : "primary"}
            autoFocus
            onClick={() => answer(true)}
          >
            {overlay.ok}
          </button>
        </div>
      </div>
    </div>
  );
}
