import { useCallback, useEffect, useState, type MouseEvent } from "react";
import { Avatar } from "../chat/kit/Avatar";
import { useNow } from "../chat/kit/useNow";
import { controller } from "../state/controller/instance";
import type { AppState } from "../state/types";
import { useAppStore } from "../state/useAppStore";
import { CallIcon } from "./CallIcon";
import { callShortcut, callStatus, callTitle, speakerTitle } from "./callView";
import { MutedMark } from "./MutedMark";
import { QualityMark } from "./QualityMark";
import { VolumePopup } from "./VolumePopup";

interface OpenPopup {
  id: number;
  x: number;
  y: number;
}

const selectCall = (s: AppState) => s.call;
const selectChats = (s: AppState) => s.chats;
const selectUsers = (s: AppState) => s.users;
const selectMe = (s: AppState) => s.me;

export function CallBar() {
  const call = useAppStore(selectCall);
  const chats = useAppStore(selectChats);
  const users = useAppStore(selectUsers);
  const me = useAppStore(selectMe);
  const now = useNow(1000);
  const [popup, setPopup] = useState<OpenPopup | null>(null);
  const inCall = call !== null;
  const calls = controller.calls;

  useEffect(() => {
    if (!inCall) setPopup(null);
  }, [inCall]);

  useEffect(() => {
    if (!inCall) return;
    const onKey = (event: KeyboardEvent) => {
      const action = callShortcut(event);
      if (!action) return;
      event.preventDefault();
      void (action === "deaf" ? calls.toggleDeaf() : calls.toggleMute()).catch(() => {});
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [inCall, calls]);

  const closePopup = useCallback(() => setPopup(null), []);

  if (!call) return null;
  const meId = me?.id ?? null;

  const pressSpeaker = (id: number, event: MouseEvent<HTMLButtonElement>) => {
    if (popup?.id === id) {
      setPopup(null);
      return;
    }
    const avatar = event.currentTarget.querySelector(".avatar") ?? event.currentTarget;
    const box = avatar.getBoundingClientRect();
    setPopup({ id, x: box.left + box.width / 2, y: box.bottom });
  };

  return (
    <div className={"callbar " + call.phase}>
      <button type="button" className="callbar-title" onClick={() => void controller.openChat(call.chatId)}>
        <span className="pulse" />
        <span>
          <span className="callbar-name">{callTitle(call, chats, meId)}</span>
          <span className="callbar-status">{callStatus(call, now)}</span>
        </span>
      </button>
      <div className="callbar-people">
        {call.participants.map((p) => {
          const own = p.id === meId;
          const user = own ? me : users[p.id];
          return (
            <button
              type="button"
              key={p.id}
              className={"speaker" + (p.speaking ? " speaking" : "")}
              title={speakerTitle(user, p, own)}
              disabled={own}
              onClick={(event) => pressSpeaker(p.id, event)}
            >
              <Avatar user={user} size={30} />
              <MutedMark p={p} />
              <QualityMark p={p} />
            </button>
          );
        })}
      </div>
      {popup && <VolumePopup key={popup.id} userId={popup.id} x={popup.x} y={popup.y} onClose={closePopup} />}
      <button
        type="button"
        className={"round" + (call.muted ? " off" : "")}
        title={call.muted ? "Включить микрофон (Ctrl+D)" : "Выключить микрофон (Ctrl+D)"}
        onClick={() => void calls.toggleMute().catch(() => {})}
      >
        <CallIcon name={call.muted ? "micOff" : "mic"} />
      </button>
      <button
        type="button"
        className={"round" + (call.deaf ? " off" : "")}
        title={call.deaf ? "Включить звук (Ctrl+Shift+D)" : "Выключить звук собеседников (Ctrl+Shift+D)"}
        onClick={() => void calls.toggleDeaf().catch(() => {})}
      >
        <CallIcon name={call.deaf ? "soundOff" : "sound"} />
      </button>
      <button type="button" className="round hang" title="Завершить" onClick={() => void calls.hangup()}>
        ✕
      </button>
    </div>
  );
}
