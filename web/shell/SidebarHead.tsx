import { Avatar } from "../chat/kit/Avatar";
import { displayName } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import { isDnd } from "../state/store";
import { useAppStore } from "../state/useAppStore";
import { ConnectionStatus } from "./ConnectionStatus";
import { NewChatIcon } from "./NewChatIcon";

export interface SidebarHeadProps {
  onSettings: () => void;
  onNewChat: () => void;
}

/** The user's own button, the do-not-disturb switch and the new-chat button. */
export function SidebarHead({ onSettings, onNewChat }: SidebarHeadProps) {
  const me = useAppStore((s) => s.me);
  const online = useAppStore((s) => s.status === "online");
  const dnd = useAppStore(isDnd);

  // A failure changes nothing: the button keeps its look because `me` did not change.
  const toggleDnd = () => controller.setDnd(!dnd).catch(() => {});

  return (
    <div className="side-head">
      <button type="button" className="me" title="Настройки" onClick={onSettings}>
        {/* The own dot shows only while connected: offline and connecting show none. */}
        {me && <Avatar user={me} size={34} online={online ? true : undefined} />}
        <div className="me-info">
          <div className="me-name">{me ? displayName(me) : "…"}</div>
          <ConnectionStatus />
        </div>
      </button>
      <button
        type="button"
        className={dnd ? "icon-btn light dnd-on" : "icon-btn light"}
        title={
          dnd
            ? "Не беспокоить включено — нажми, чтобы выключить"
            : "Не беспокоить: без звуков и уведомлений, кроме @упоминаний"
        }
        onClick={() => void toggleDnd()}
      >
        {dnd ? "🔕" : "🔔"}
      </button>
      <button type="button" className="icon-btn light" title="Новый чат" aria-label="Новый чат" onClick={onNewChat}>
        <NewChatIcon />
      </button>
    </div>
  );
}
