import { ChatView } from "../chat/ChatView";
import type { Chat } from "../service/types";
import { ChatPlaceholder } from "./ChatPlaceholder";

/** The open chat, or the placeholder when no chat (or a chat that no longer exists) is open. */
export function ChatPane({ chat }: { chat: Chat | null }) {
  if (chat === null) return <ChatPlaceholder />;
  return <ChatView chat={chat} />;
}
