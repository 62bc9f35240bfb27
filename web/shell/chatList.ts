import type { Chat, SearchHit, User } from "../service/types";
import type { IdMap } from "../state/types";

// The sidebar's chat list: which chats pass the search field's filter, in which order,
// and what each item's second row shows.

export interface ListedChat {
  chat: Chat;
  title: string;
}

/** When the chat last saw activity: its last message, else its creation. */
export function activityTime(chat: Chat): number {
  return chat.last_message ? chat.last_message.created_at : chat.created_at;
}

/** The saved chat first, then the most recently active; equal times by ascending id. */
export function compareChats(a: Chat, b: Chat): number {
  const savedA = a.kind === "saved" ? 0 : 1;
  const savedB = b.kind === "saved" ? 0 : 1;
  if (savedA !== savedB) return savedA - savedB;
  const byTime = activityTime(b) - activityTime(a);
  if (byTime !== 0) return byTime;
  return a.id - b.id;
}

/** Keeps a chat when the trimmed, lower-cased query is empty or its lower-cased title contains it. */
export function chatMatches(title: string, query: string): boolean {
  const needle = query.trim().toLowerCase();
  return needle === "" || title.toLowerCase().includes(needle);
}

/** Every chat with its title, filtered by the query and ordered for the list. */
export function listChats(chats: IdMap<Chat>, titleOf: (chat: Chat) => string, query: string): ListedChat[] {
  return Object.values(chats)
    .map((chat) => ({ chat, title: titleOf(chat) }))
    .filter((entry) => chatMatches(entry.title, query))
    .sort((a, b) => compareChats(a.chat, b.chat));
}

/** The unread badge's text, or null when there is nothing unread. */
export function badgeText(unread: number): string | null {
  if (!(unread > 0)) return null;
  return unread > 99 ? "99+" : String(unread);
}

export interface ChatPreview {
  text: string;
  typing: boolean;
}

export const TYPING_TEXT = "печатает…";
export const SAVED_EMPTY_TEXT = "Заметки, картинки и пересланное";

/** The item's second row: typing beats a voice room, which beats the last message. */
export function chatPreview(
  chat: Chat,
  typing: IdMap<number> | undefined,
  voiceUsers: number[] | undefined,
  lastMessageText: () => string,
): ChatPreview {
  if (typing && Object.keys(typing).length > 0) return { text: TYPING_TEXT, typing: true };
  if (voiceUsers && voiceUsers.length > 0) return { text: "🔊 в голосовой: " + voiceUsers.length, typing: false };
  if (chat.kind === "saved" && !chat.last_message) return { text: SAVED_EMPTY_TEXT, typing: false };
  return { text: lastMessageText(), typing: false };
}

/** The other member of a direct chat, when known. */
export function directPeer(chat: Chat, meId: number | undefined, users: IdMap<User>): User | undefined {
  if (chat.kind !== "direct") return undefined;
  const other = chat.members.find((id) => id !== meId);
  return other === undefined ? undefined : users[other];
}

/** Hits whose chat is known, in the order received. */
export function knownHits(hits: SearchHit[], chats: IdMap<Chat>): SearchHit[] {
  return hits.filter((hit) => chats[hit.chat_id] !== undefined);
}

export const NO_CHATS_TEXT = "Чатов пока нет. Нажми ✎, чтобы написать другу или создать группу.";
export const NOTHING_FOUND_TEXT = "Ничего не нашлось";

/** The note shown above an empty list, or null when the list shows something. */
export function emptyListNote(listedCount: number, hits: SearchHit[] | null, query: string): string | null {
  if (listedCount > 0 || (hits !== null && hits.length > 0)) return null;
  return query !== "" ? NOTHING_FOUND_TEXT : NO_CHATS_TEXT;
}
