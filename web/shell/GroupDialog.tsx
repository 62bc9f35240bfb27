import { useRef, useState } from "react";
import { Avatar } from "../chat/kit/Avatar";
import { errorText } from "../chat/kit/errorText";
import { Modal } from "../chat/kit/Modal";
import { ask } from "../chat/overlays/dialogs";
import { confirmDeleteGroup, openUserMenu } from "../chat/overlays/menus";
import type { Chat } from "../service/types";
import { displayName } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { AvatarEditor } from "./AvatarEditor";
import { GROUP_TITLE_MAX, actionGuard, addableUsers, canRenameGroup, memberRows } from "./chatDialogsModel";

export interface GroupDialogProps {
  chat: Chat;
  onClose: () => void;
}

/** A group's picture, title and members; leaving, and deleting for its owner. */
export function GroupDialog({ chat: opened, onClose }: GroupDialogProps) {
  // The record the dialog was opened with serves only while the store has none.
  const chat = useAppStore((s) => s.chats[opened.id]) ?? opened;
  const users = useAppStore((s) => s.users);
  const me = useAppStore((s) => s.me);
  const [title, setTitle] = useState(opened.title);
  const [error, setError] = useState("");
  const guard = useRef(actionGuard()).current;
  const iOwn = me !== null && chat.owner === me.id;
  const api = controller.api;

  // Success shows nothing: the lists change when the server's events arrive.
  const attempt = async (key: string, action: () => Promise<unknown>, endsDialog = false): Promise<boolean> => {
    try {
      return await guard.run(
        key,
        async () => {
          setError("");
          await action();
        },
        endsDialog,
      );
    } catch (failure) {
      setError(errorText(failure));
      return false;
    }
  };

  const leave = async () => {
    if (!(await ask("Выйти из группы?", "Вернуть тебя сможет любой участник.", "Выйти"))) return;
    // The dialog closes only once the service has taken the user out; a failure stays on screen.
    if (await attempt("leave", () => controller.leaveChat(chat.id), true)) onClose();
  };

  const members = memberRows(chat, users, me);
  const others = addableUsers(chat, users);

  return (
    <Modal title="Группа" onClose={onClose}>
      <AvatarEditor
        preview={<Avatar title={chat.title} image={chat.avatar} size={64} />}
        has={Boolean(chat.avatar)}
        set={(image) => controller.setChatAvatar(chat.id, image)}
        onError={setError}
        onDone={() => setError("")}
      />
      <div className="inline">
        <input maxLength={GROUP_TITLE_MAX} value={title} onChange={(e) => setTitle(e.target.value)} />
        <button
          type="button"
          className="ghost"
          disabled={!canRenameGroup(title, chat.title)}
          onClick={() => void attempt("rename", () => api.renameChat(chat.id, title.trim()))}
        >
          Сохранить
        </button>
      </div>
      <h3>Участники · {chat.members.length}</h3>
      <div className="user-list">
        {members.map((row) => (
          <div key={row.id} className="user-row" onContextMenu={(e) => openUserMenu(e, row.user)}>
            <Avatar user={row.user} size={34} online={row.user ? row.user.online : undefined} />
            <span>{row.name}</span>
            {row.owner && <span className="muted small">создатель</span>}
            <span className="spacer" />
            {row.removable && (
              <button
                type="button"
                className="ghost small"
                onClick={() => void attempt("remove:" + row.id, () => api.removeMember(chat.id, row.id))}
              >
                Убрать
              </button>
            )}
          </div>
        ))}
      </div>
      {others.length > 0 && (
        <>
          <h3>Добавить</h3>
          <div className="user-list">
            {others.map((user) => (
              <button
                key={user.id}
                type="button"
                className="user-row"
                onClick={() => void attempt("add:" + user.id, () => api.addMember(chat.id, user.id))}
              >
                <Avatar user={user} size={34} />
                <span>{displayName(user)}</span>
                <span className="muted small">+ добавить</span>
              </button>
            ))}
          </div>
        </>
      )}
      {error !== "" && <div className="error">{error}</div>}
      <div className="inline">
        <button type="button" className="danger" onClick={() => void leave()}>
          Выйти из группы
        </button>
        {iOwn && (
          <button type="button" className="danger" onClick={() => confirmDeleteGroup(chat)}>
            Удалить группу
          </button>
        )}
      </div>
    </Modal>
  );
}
