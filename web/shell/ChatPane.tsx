import type { Chat } from "../service/types";
import { ChatPlaceholder } from "./ChatPlaceholder";
import { slots } from "./slots";

/** The open chat, or the placeholder when no chat (or a chat that no longer exists) is open. */
export function ChatPane({ chat }: { chat: Chat | null }) {
  const ChatView = slots.ChatView();
  if (chat === null || ChatView === null) return <ChatPlaceholder />;
  return <ChatView chat={chat} />;
}
