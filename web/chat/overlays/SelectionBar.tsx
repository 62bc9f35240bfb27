import { useState } from "react";
import type { Chat } from "../../service/types";
import { controller } from "../../state/controller/instance";
import { historyOf, MessageHistory } from "../../state/history";
import { useAppStore } from "../../state/useAppStore";
import { ask, openForwardDialog } from "./dialogs";
import { forwardLabel, removeAll, selectionSummary } from "./panelsModel";
import { clearSelection, messagesCount } from "./selection";

/** Stands in for the composer while messages are selected: forward or delete them together. */
export function SelectionBar({ chat, ids }: { chat: Chat; ids: number[] }) {
  const meId = useAppStore((s) => s.me?.id ?? null);
  const messages = useAppStore((s) => s.messages[chat.id]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const { selected, forwardable, foreign } = selectionSummary(
    messages ? historyOf(messages) : MessageHistory.empty,
    ids,
    meId,
  );

  const remove = async () => {
    const yes = await ask(
      "Удалить " + messagesCount(selected.length) + "?",
      "Они пропадут у всех участников чата.",
      "Удалить",
    );
    if (!yes) return;
    setBusy(true);
    setError("");
    const failed = await removeAll(selected, (id) => controller.api.remove(id));
    setBusy(false);
    if (failed > 0) setError("Не удалось удалить: " + failed);
    else clearSelection();
  };

  return (
    <div className="select-bar">
      <button type="button" className="icon-btn" title="Отменить выбор (Esc)" onClick={clearSelection}>
        ✕
      </button>
      <span className="select-count">
        {"Выбрано: " + selected.length}
        {error !== "" && <span className="error small">{" · " + error}</span>}
      </span>
      <button
        type="button"
        className="select-action"
        disabled={busy || forwardable.length === 0}
        onClick={() => openForwardDialog(forwardable, clearSelection)}
      >
        {forwardLabel(forwardable.length, selected.length)}
      </button>
      <button
        type="button"
        className="select-action danger"
        disabled={busy || selected.length === 0 || foreign > 0}
        title={foreign > 0 ? "Удалять можно только свои сообщения" : undefined}
        onClick={() => void remove()}
      >
        🗑 Удалить
      </button>
    </div>
  );
}
