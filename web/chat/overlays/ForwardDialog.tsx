import { useState, type MouseEvent } from "react";
import { controller } from "../../state/controller/instance";
import { Avatar } from "../kit/Avatar";
import { forwardAll, forwardTargets } from "./forwardModel";
import { overlayStore, removeOverlay, setOverlay, type ForwardOverlay } from "./overlayStore";
import { messagesCount } from "./selection";

const keepInside = (event: MouseEvent) => event.stopPropagation();

/** Picks a chat and forwards the messages into it. */
export function ForwardDialog({ overlay }: { overlay: ForwardOverlay }) {
  const [filter, setFilter] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const { ms } = overlay;

  // Read when drawn; the dialog does not follow the store by itself.
  const state = controller.store.get();
  const targets = forwardTargets(state, filter);
  const meId = state.me?.id;

  const choose = async (chatId: number) => {
    if (busy) return;
    setBusy(true);
    try {
      await forwardAll(ms, chatId, (id, to) => controller.forward(id, to));
    } catch {
      setError("Не получилось переслать");
      setBusy(false);
      return;
    }
    // Closed meanwhile: whatever is open now stays open.
    if (overlayStore.get() === overlay) removeOverlay(overlay);
    overlay.done?.();
    controller.openChat(chatId).catch((e: unknown) => console.warn(e));
  };

  return (
    <div className="overlay" onMouseDown={() => setOverlay(null)}>
      <div className="modal forward" onMouseDown={keepInside}>
        <h2>{ms.length === 1 ? "Переслать" : "Переслать " + messagesCount(ms.length)}</h2>
        <input autoFocus placeholder="Кому" value={filter} onChange={(e) => setFilter(e.target.value)} />
        {error !== "" && <div className="error small">{error}</div>}
        <div className="forward-list">
          {targets.length === 0 && <div className="muted small">Ничего не нашлось</div>}
          {targets.map(({ chat, title }) => {
            const peerId = chat.kind === "direct" ? chat.members.find((id) => id !== meId) : undefined;
            return (
              <button
                key={chat.id}
                type="button"
                className="chat-item"
                disabled={busy}
                onClick={() => void choose(chat.id)}
              >
                <Avatar
                  user={peerId !== undefined ? state.users[peerId] : undefined}
                  title={title}
                  icon={chat.kind === "saved" ? "🔖" : undefined}
                  image={chat.avatar}
                  size={32}
                />
                {chat.kind === "group" && <span className="group-mark">#</span>}
                <span className="chat-title">{title}</span>
              </button>
            );
          })}
        </div>
      </div>
    </div>
  );
}
