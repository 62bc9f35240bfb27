import type { MouseEvent } from "react";
import { Avatar } from "../chat/kit/Avatar";
import { openChatMenu } from "../chat/overlays/menus";
import { listTime } from "../chat/kit/time";
import type { Chat } from "../service/types";
import { previewText } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { badgeText, chatPreview, directPeer } from "./chatList";

export interface ChatListItemProps {
  chat: Chat;
  title: string;
  active: boolean;
}

export function ChatListItem({ chat, title, active }: ChatListItemProps) {
  const meId = useAppStore((s) => s.me?.id);
  const peer = useAppStore((s) => directPeer(chat, meId, s.users));
  const typing = useAppStore((s) => s.typing[chat.id]);
  const voice = useAppStore((s) => s.voice[chat.id]);

  const preview = chatPreview(chat, typing, voice, () => previewText(chat.last_message));
  const badge = badgeText(chat.unread);

  const open = () => {
    controller.openChat(chat.id).catch(() => {});
  };
  const menu = (event: MouseEvent) => openChatMenu(event, chat);

  return (
    <button type="button" className={active ? "chat-item active" : "chat-item"} onClick={open} onContextMenu={menu}>
      {chat.kind === "saved" ? (
        <Avatar icon="🔖" size={40} />
      ) : chat.kind === "direct" ? (
        <Avatar user={peer} title={title} size={40} online={peer ? peer.online : undefined} />
      ) : (
        <Avatar title={chat.title} image={chat.avatar} size={40} />
      )}
      <div className="chat-info">
        <div className="chat-row">
          <span className="chat-title">
            {chat.kind === "group" && <span className="group-mark">#</span>}
            {title}
          </span>
          {chat.last_message && <span className="time">{listTime(chat.last_message.created_at)}</span>}
        </div>
        <div className="chat-row">
          <span className={preview.typing ? "preview typing" : "preview"}>{preview.text}</span>
          {badge !== null && <span className="badge">{badge}</span>}
        </div>
      </div>
    </button>
  );
}
