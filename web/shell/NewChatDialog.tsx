import { useMemo, useRef, useState } from "react";
import { Avatar } from "../chat/kit/Avatar";
import { errorText } from "../chat/kit/errorText";
import { Modal } from "../chat/kit/Modal";
import { displayName } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { GROUP_TITLE_MAX, actionGuard, canCreateGroup, newChatUsers, toggleSelected } from "./chatDialogsModel";

export interface NewChatDialogProps {
  onClose: () => void;
}

type Tab = "direct" | "group";

/** Starts a direct chat with someone, or creates a group. */
export function NewChatDialog({ onClose }: NewChatDialogProps) {
  const users = useAppStore((s) => s.users);
  const meId = useAppStore((s) => s.me?.id ?? null);
  const [tab, setTab] = useState<Tab>("direct");
  const [title, setTitle] = useState("");
  const [selected, setSelected] = useState<number[]>([]);
  const [error, setError] = useState("");
  const guard = useRef(actionGuard()).current;
  const listed = useMemo(() => newChatUsers(users, meId), [users, meId]);

  // One request at a time: each one, when it succeeds, ends the dialog.
  const attempt = async (action: () => Promise<unknown>) => {
    try {
      const ran = await guard.run(
        "open",
        async () => {
          setError("");
          await action();
        },
        true,
      );
      // The controller has opened the chat.
      if (ran) onClose();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <Modal title="Новый чат" onClose={onClose}>
      <div className="tabs">
        <button type="button" className={tab === "direct" ? "on" : undefined} onClick={() => setTab("direct")}>
          Личный
        </button>
        <button type="button" className={tab === "group" ? "on" : undefined} onClick={() => setTab("group")}>
          Группа
        </button>
      </div>
      {tab === "group" && (
        <input
          autoFocus
          placeholder="Название группы"
          maxLength={GROUP_TITLE_MAX}
          value={title}
          onChange={(e) => setTitle(e.target.value)}
        />
      )}
      <div className="user-list">
        {listed.length === 0 && <div className="muted">Других пользователей пока нет</div>}
        {listed.map((user) =>
          tab === "direct" ? (
            <button
              key={user.id}
              type="button"
              className="user-row"
              onClick={() => void attempt(() => controller.openDirect(user.id))}
            >
              <Avatar user={user} size={34} online={user.online} />
              <span>{displayName(user)}</span>
              <span className="muted small">@{user.nick}</span>
            </button>
          ) : (
            <label key={user.id} className="user-row">
              <input
                type="checkbox"
                checked={selected.includes(user.id)}
                onChange={(e) => {
                  const on = e.currentTarget.checked;
                  setSelected((ids) => toggleSelected(ids, user.id, on));
                }}
              />
              <Avatar user={user} size={34} online={user.online} />
              <span>{displayName(user)}</span>
              <span className="muted small">@{user.nick}</span>
            </label>
          ),
        )}
      </div>
      {error !== "" && <div className="error">{error}</div>}
      {tab === "group" && (
        <button
          type="button"
          className="primary"
          disabled={!canCreateGroup(title)}
          onClick={() => void attempt(() => controller.createGroup(title.trim(), selected))}
        >
          Создать группу
        </button>
      )}
    </Modal>
  );
}
