// Pure state changes of the controller: each takes the current state and returns a partial state
// that replaces only the slices and records it changes (everything else keeps its identity).
import type { Message, ReactionsData } from "../../service/types";
import { historyOf, loadedMessages } from "../history";
import type { AppState, StatePatch } from "../types";

/**
 * `onMessage`'s write: history merge, last message, last read and unread count of the chat, and the
 * sender's typing mark removed. `noCount`: the chat is visible (or the record was already its last).
 * `read`: the chat is visible and read up to its (new) last message, with no unread left.
 */
export function applyMessage(s: AppState, message: Message, own: boolean, noCount: boolean, read = false): StatePatch {
  const chatId = message.chat_id;
  const chat = s.chats[chatId];
  if (!chat) return {};
  const patch: StatePatch = {};
  const history = s.messages[chatId];
  if (history) {
    patch.messages = {
      ...s.messages,
      [chatId]: loadedMessages(historyOf(history).upsert(message), history.hasMore, history.loading),
    };
  }
  const last = chat.last_message;
  // A late reply never puts an older record in place of a newer last message.
  const lastMessage = last === null || last.id <= message.id ? message : last;
  let lastRead = own && message.id > chat.last_read ? message.id : chat.last_read;
  let unread = own || noCount ? chat.unread : chat.unread + 1;
  if (read) {
    lastRead = Math.max(lastRead, lastMessage.id);
    unread = 0;
  }
  patch.chats = { ...s.chats, [chatId]: { ...chat, last_message: lastMessage, last_read: lastRead, unread } };
  const marks = s.typing[chatId];
  if (marks !== undefined && marks[message.sender_id] !== undefined) {
    const rest = { ...marks };
    delete rest[message.sender_id];
    patch.typing = { ...s.typing, [chatId]: rest };
  }
  return patch;
}

/**
 * A changed record (`message.updated`) or a changed reaction map (`message.reactions`) put wherever
 * the message is held: the loaded history, the chat's last message, and for reactions the pins.
 */
export function replaceMessageEverywhere(
  s: AppState,
  data: Message | ReactionsData,
  reactionsOnly: boolean,
): StatePatch {
  const chatId = data.chat_id;
  const id = reactionsOnly ? (data as ReactionsData).message_id : (data as Message).id;
  const swap = (m: Message): Message =>
    reactionsOnly ? { ...m, reactions: (data as ReactionsData).reactions } : (data as Message);
  const patch: StatePatch = {};
  const history = s.messages[chatId];
  if (history) {
    const held = historyOf(history);
    const index = held.indexOf(id);
    if (index >= 0) {
      const next = held.replaceAt(index, swap(held.at(index) as Message));
      patch.messages = { ...s.messages, [chatId]: loadedMessages(next, history.hasMore, history.loading) };
    }
  }
  const chat = s.chats[chatId];
  if (chat && chat.last_message && chat.last_message.id === id) {
    patch.chats = { ...s.chats, [chatId]: { ...chat, last_message: swap(chat.last_message) } };
  }
  if (reactionsOnly) {
    const pins = s.pins[chatId];
    const index = pins ? pins.findIndex((p) => p.id === id) : -1;
    if (pins && index >= 0) {
      const list = pins.slice();
      list[index] = swap(list[index]);
      patch.pins = { ...s.pins, [chatId]: list };
    }
  }
  return patch;
}
