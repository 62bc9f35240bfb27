import { Avatar } from "../chat/kit/Avatar";
import type { Chat } from "../service/types";
import { controller } from "../state/controller/instance";
import type { AppState } from "../state/types";
import { useAppStore } from "../state/useAppStore";
import { memberTitle } from "./callView";
import { MutedMark } from "./MutedMark";
import { QualityMark } from "./QualityMark";

export interface VoiceRoomPanelProps {
  chat: Chat;
  onJoin: () => void;
}

const NOBODY: number[] = [];
const selectCall = (s: AppState) => s.call;
const selectUsers = (s: AppState) => s.users;

export function VoiceRoomPanel({ chat, onJoin }: VoiceRoomPanelProps) {
  const members = useAppStore((s) => s.voice[chat.id] ?? NOBODY);
  const call = useAppStore(selectCall);
  const users = useAppStore(selectUsers);
  const here = call !== null && call.chatId === chat.id;
  const participant = (id: number) => (here ? call.participants.find((p) => p.id === id) : undefined);

  return (
    <div className={"voice-panel" + (members.length > 0 ? " live" : "")}>
      <span className="voice-label">🔊 Голосовая комната</span>
      <div className="voice-people">
        {members.length === 0 ? (
          <span className="muted small">никого нет</span>
        ) : (
          members.map((id) => {
            const p = participant(id);
            return (
              <span
                key={id}
                className={"voice-person speaker" + (p?.speaking ? " speaking" : "")}
                title={memberTitle(users[id], p)}
              >
                <Avatar user={users[id]} size={24} />
                {p && <MutedMark p={p} />}
                {p && <QualityMark p={p} />}
              </span>
            );
          })
        )}
      </div>
      <span className="spacer" />
      {here ? (
        <button type="button" className="ghost" onClick={() => void controller.calls.hangup()}>
          Выйти
        </button>
      ) : (
        <button type="button" className="primary small" disabled={call !== null} onClick={onJoin}>
          Войти
        </button>
      )}
    </div>
  );
}
