// The forward dialog's list of chats and the forwarding itself.
import type { Chat, Message } from "../../service/types";
import type { AppState } from "../../state/types";
import { chatTitle } from "../../state/controller/display";

export interface ForwardTarget {
  chat: Chat;
  title: string;
}

function lastTime(chat: Chat): number {
  return chat.last_message ? chat.last_message.created_at : chat.created_at;
}

/** Every chat whose title holds the filter: the saved chat first, then the newest first, ties by id. */
export function forwardTargets(state: AppState, filter: string): ForwardTarget[] {
  const needle = filter.trim().toLowerCase();
  const meId = state.me?.id;
  return Object.values(state.chats)
    .map((chat) => ({ chat, title: chatTitle(chat, meId, state) }))
    .filter((t) => needle === "" || t.title.toLowerCase().includes(needle))
    .sort((a, b) => {
      const savedA = a.chat.kind === "saved" ? 0 : 1;
      const savedB = b.chat.kind === "saved" ? 0 : 1;
      if (savedA !== savedB) return savedA - savedB;
      const byTime = lastTime(b.chat) - lastTime(a.chat);
      return byTime !== 0 ? byTime : a.chat.id - b.chat.id;
    });
}

/** Forwards the messages in ascending id order, one after another; stops at the first failure. */
export async function forwardAll(
  ms: readonly Message[],
  chatId: number,
  forward: (messageId: number, chatId: number) => Promise<unknown>,
): Promise<void> {
  const ordered = [...ms].sort((a, b) => a.id - b.id);
  for (const m of ordered) await forward(m.id, chatId);
}
