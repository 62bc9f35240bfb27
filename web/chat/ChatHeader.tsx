import { Fragment, type MouseEvent } from "react";
import type { Chat } from "../service/types";
import { chatTitle } from "../state/controller/display";
import { useAppStore } from "../state/useAppStore";
import { Avatar } from "./kit/Avatar";
import { openChatMenu, openUserMenu } from "./overlays/menus";
import { chatPeer, chatSubtitle, typingParts } from "./chatHeadModel";

export interface ChatHeaderProps {
  chat: Chat;
  callError: string;
  onCall: () => void;
  onOpenGroup: () => void;
}

/** The open chat's avatar, title and subtitle, and its call or members button. */
export function ChatHeader({ chat, callError, onCall, onOpenGroup }: ChatHeaderProps) {
  const me = useAppStore((s) => s.me);
  const users = useAppStore((s) => s.users);
  const typing = useAppStore((s) => s.typing[chat.id]);
  const inCall = useAppStore((s) => s.call !== null);
  // Subscribed so that the title follows renamed users.
  const title = useAppStore((s) => chatTitle(chat, s.me?.id, s));

  const peer = chatPeer(chat, me?.id, users);
  const subtitle = chatSubtitle(chat, me?.id, users, typing);
  const typed = typingParts(typing, users);
  const menu = (event: MouseEvent) => {
    if (peer) openUserMenu(event, peer);
    else openChatMenu(event, chat);
  };

  return (
    <div className="chat-head">
      <button
        type="button"
        className="chat-head-info"
        onClick={() => {
          if (chat.kind === "group") onOpenGroup();
        }}
        onContextMenu={menu}
      >
        <Avatar
          user={peer}
          title={title}
          size={38}
          online={peer ? peer.online : undefined}
          icon={chat.kind === "saved" ? "🔖" : undefined}
          image={chat.avatar}
        />
        <div>
          <div className="chat-head-title">{title}</div>
          <div className={subtitle.typing ? "chat-head-sub typing" : "chat-head-sub"}>
            {subtitle.typing && typed ? (
              <>
                {typed.names.map((name, i) => (
                  <Fragment key={i}>
                    {i > 0 && ", "}
                    <bdi>{name}</bdi>
                  </Fragment>
                ))}
                {typed.verb}
              </>
            ) : (
              subtitle.text
            )}
          </div>
        </div>
      </button>
      <div className="spacer" />
      {callError !== "" && <span className="error small">{callError}</span>}
      {chat.kind === "direct" && (
        <button type="button" className="icon-btn" title="Позвонить" disabled={inCall} onClick={onCall}>
          <span className="call-glyph">📞</span>
        </button>
      )}
      {chat.kind === "group" && (
        <button type="button" className="icon-btn" title="Участники" onClick={onOpenGroup}>
          👥
        </button>
      )}
    </div>
  );
}
