// The chat and message operations of AppController (the class's methods call these).
// Every write after an await is computed from the state current at that moment, and is dropped
// when the session changed meanwhile (`c.gen`, bumped by every sign-out and login).
import type { ApiClient } from "../../service/api";
import type { Chat, HistoryPage, Message, RealtimeEvent, User } from "../../service/types";
import { historyOf, loadedMessages, MessageHistory } from "../history";
import { isDnd, type AppStore } from "../store";
import type { ChatMessages } from "../types";
import { JUMP_PAGE_LIMIT, PAGE_SIZE } from "./constants";
import { beforeSend, findInStore } from "./unsureSend";
import type { BridgeFunctions, Clock, MessageSounds } from "./deps";
import { displayName, mentionedNicks, messageText, previewText } from "./display";

/** What these operations use of the controller that runs them (AppController passes itself). */
export interface ChatsHost {
  readonly store: AppStore;
  readonly api: ApiClient;
  /** The session generation: bumped by every sign-out and login. */
  gen: number;
  readonly bridge: BridgeFunctions;
  readonly sounds: MessageSounds;
  readonly clock: Clock;
  readonly rememberEmoji: (emoji: string) => void;
  readonly warn: (message: string, error: unknown) => void;
  /** Chats whose pins request is on its way. */
  readonly pinsLoading: Set<number>;
  /** Chats whose read mark is on its way, with the newest mark asked for meanwhile. */
  readonly readMarks: Map<number, { next: number }>;
  /** Records that arrived for a chat while its first history page is on its way. */
  readonly pendingHistory: Map<number, { upserts: Message[]; removed: Set<number> }>;
  readonly historyFloor: Map<number, number>;
  isPinned(message: Message): boolean;
  onEvent(event: RealtimeEvent): void;
  onMessage(message: Message): void;
}

/** Calls a host or sound function; a failure (thrown or rejected) goes to the console only. */
export function quietly(c: ChatsHost, run: () => unknown): void {
  try {
    const result = run();
    if (result && typeof (result as Promise<unknown>).then === "function") {
      (result as Promise<unknown>).then(undefined, (error) => c.warn("host call failed", error));
    }
  } catch (error) {
    c.warn("host call failed", error);
  }
}

/** Steps 6 to 9 of `onMessage`: mention, do-not-disturb, sound, attention and the notification. */
export function notifyMessage(c: ChatsHost, message: Message): void {
  const state = c.store.get();
  const me = state.me;
  const mentions = me !== null && mentionedNicks(messageText(message)).includes(String(me.nick).toLowerCase());
  if (isDnd(state) && !mentions) return;
  quietly(c, () => (mentions ? c.sounds.playMentionSound() : c.sounds.playMessageSound()));
  quietly(c, () => c.bridge.requestAttention());
  const chat = state.chats[message.chat_id];
  const sender: User | undefined = state.users[message.sender_id];
  let title: string;
  if (message.kind === "system") title = chat?.title ?? "";
  else if (chat?.kind === "group") title = chat.title + ": " + displayName(sender);
  else title = displayName(sender);
  if (mentions) title += " упоминает тебя";
  // Plain text: the notification shows it as it is, never as markup.
  const body = previewText(message, state);
  quietly(c, () => c.bridge.sendNotification(title, body));
}

/** The read rule: marks the open chat read while the window has the focus. */
export function markCurrentRead(c: ChatsHost): void {
  const state = c.store.get();
  const chatId = state.currentChat;
  if (chatId === null || !state.focused) return;
  const chat = state.chats[chatId];
  const last = chat?.last_message ?? null;
  if (!chat || last === null || last.id <= chat.last_read) {
    if (chat && chat.unread !== 0) c.store.set((s) => setChat(s.chats, chatId, { unread: 0 }));
    return;
  }
  const lastId = last.id;
  c.store.set((s) =>
    setChat(s.chats, chatId, { last_read: Math.max(s.chats[chatId]?.last_read ?? 0, lastId), unread: 0 }),
  );
  sendReadMark(c, chatId, lastId);
}

/**
 * Sends the chat's read mark without waiting; its failure is ignored. At most one is on its way per
 * chat: marks asked for meanwhile wait, and when it answers the newest of them follows, so the
 * service ends with the same mark as if each had been sent.
 */
export function sendReadMark(c: ChatsHost, chatId: number, messageId: number): void {
  const waiting = c.readMarks.get(chatId);
  if (waiting) {
    waiting.next = Math.max(waiting.next, messageId);
    return;
  }
  const flight = { next: messageId };
  c.readMarks.set(chatId, flight);
  const send = (id: number): void => {
    void c.api
      .markRead(chatId, id)
      .catch(() => {})
      .then(() => {
        // A sign-out in between ends the chain.
        if (c.readMarks.get(chatId) !== flight) return;
        if (flight.next > id) send(flight.next);
        else c.readMarks.delete(chatId);
      });
  };
  send(messageId);
}

function setChat(all: Record<number, Chat>, chatId: number, fields: Partial<Chat>): { chats?: Record<number, Chat> } {
  const chat = all[chatId];
  return chat ? { chats: { ...all, [chatId]: { ...chat, ...fields } } } : {};
}

export async function markChatRead(c: ChatsHost, chatId: number): Promise<void> {
  const chat = c.store.get().chats[chatId];
  if (!chat || !chat.last_message) return;
  const lastId = chat.last_message.id;
  c.store.set((s) => {
    const current = s.chats[chatId];
    return current ? setChat(s.chats, chatId, { last_read: Math.max(current.last_read, lastId), unread: 0 }) : {};
  });
  await c.api.markRead(chatId, lastId);
}

export async function openChat(c: ChatsHost, chatId: number | null): Promise<void> {
  c.store.set({ currentChat: chatId });
  if (chatId === null) return;
  const gen = c.gen;
  const state = c.store.get();
  if (state.pins[chatId] === undefined && !c.pinsLoading.has(chatId)) {
    c.pinsLoading.add(chatId);
    c.api.pins(chatId).then(
      (pins) => {
        if (gen !== c.gen) return;
        c.pinsLoading.delete(chatId);
        if (Array.isArray(pins)) c.store.set((s) => ({ pins: { ...s.pins, [chatId]: pins } }));
      },
      () => {
        if (gen === c.gen) c.pinsLoading.delete(chatId);
      },
    );
  }
  if (c.store.get().messages[chatId] === undefined) {
    await loadLatest(c, chatId);
    if (gen !== c.gen) return;
  }
  markCurrentRead(c);
}

/** The newest page: a new history for a chat without one, else merged into the loaded one. */
export async function loadLatest(c: ChatsHost, chatId: number): Promise<void> {
  const gen = c.gen;
  const fresh = c.store.get().messages[chatId] === undefined;
  // Records that arrive while a first page is on its way are kept, so the page cannot hide them.
  let pending = fresh ? c.pendingHistory.get(chatId) : undefined;
  let owner = false;
  if (fresh && !pending) {
    pending = { upserts: [], removed: new Set() };
    c.pendingHistory.set(chatId, pending);
    owner = true;
  }
  let sent: HistoryPage;
  try {
    sent = await c.api.messagePage(chatId, 0, PAGE_SIZE);
  } finally {
    if (owner && c.pendingHistory.get(chatId) === pending) c.pendingHistory.delete(chatId);
  }
  if (gen !== c.gen) return;
  const page = sent.messages;
  lowerFloor(c, chatId, sent);
  c.store.set((s) => {
    const history = s.messages[chatId];
    let next: ChatMessages;
    if (history) {
      next = loadedMessages(historyOf(history).merge(page), history.hasMore, history.loading);
    } else {
      let held = MessageHistory.empty.merge(page);
      if (pending && (pending.upserts.length > 0 || pending.removed.size > 0)) {
        held = held.merge(pending.upserts);
        for (const id of pending.removed) held = held.remove(id);
      }
      next = loadedMessages(held, sent.came === PAGE_SIZE, false);
    }
    return { messages: { ...s.messages, [chatId]: next } };
  });
}

/** Whether there is more history is judged from each page as the service sent it, usable or not. */
function lowerFloor(c: ChatsHost, chatId: number, sent: HistoryPage): void {
  const floor = c.historyFloor.get(chatId);
  if (sent.oldest !== null && (floor === undefined || sent.oldest < floor)) c.historyFloor.set(chatId, sent.oldest);
}

/** The page before the oldest loaded message; never fails (a failure leaves it ready for another try). */
export async function loadOlder(c: ChatsHost, chatId: number): Promise<void> {
  const history = c.store.get().messages[chatId];
  if (!history || history.loading || !history.hasMore) return;
  const gen = c.gen;
  c.store.set((s) => {
    const h = s.messages[chatId];
    return h ? { messages: { ...s.messages, [chatId]: loadedMessages(historyOf(h), h.hasMore, true) } } : {};
  });
  // Records the check dropped still count: the next page starts below the oldest the service sent.
  const first = historyOf(history).first()?.id;
  const floor = c.historyFloor.get(chatId);
  const before = first === undefined ? (floor ?? 0) : Math.min(first, floor ?? first);
  let sent: HistoryPage;
  try {
    sent = await c.api.messagePage(chatId, before, PAGE_SIZE);
  } catch {
    if (gen !== c.gen) return;
    c.store.set((s) => {
      const h = s.messages[chatId];
      return h ? { messages: { ...s.messages, [chatId]: loadedMessages(historyOf(h), h.hasMore, false) } } : {};
    });
    return;
  }
  if (gen !== c.gen) return;
  lowerFloor(c, chatId, sent);
  c.store.set((s) => {
    const h = s.messages[chatId];
    if (!h) return {};
    const held = historyOf(h).merge(sent.messages);
    return { messages: { ...s.messages, [chatId]: loadedMessages(held, sent.came === PAGE_SIZE, false) } };
  });
}

function holds(history: ChatMessages | undefined, messageId: number): boolean {
  return history !== undefined && historyOf(history).indexOf(messageId) >= 0;
}

export async function jumpTo(c: ChatsHost, chatId: number, messageId: number): Promise<void> {
  const gen = c.gen;
  if (c.store.get().currentChat !== chatId) {
    await openChat(c, chatId);
    if (gen !== c.gen) return;
  }
  for (let round = 0; round < JUMP_PAGE_LIMIT; round++) {
    const history = c.store.get().messages[chatId];
    if (!history || holds(history, messageId) || !history.hasMore) break;
    await loadOlder(c, chatId);
    if (gen !== c.gen) return;
  }
  if (holds(c.store.get().messages[chatId], messageId)) {
    c.store.set({ jump: { chatId, id: messageId, at: c.clock.now() } });
  }
}

/** Drops expired typing marks; touches the store only when one expired. */
export function pruneTyping(c: ChatsHost): void {
  const now = c.clock.now();
  const typing = c.store.get().typing;
  let expired = false;
  outer: for (const chatKey in typing) {
    const marks = typing[chatKey];
    for (const userKey in marks) {
      if (marks[userKey] <= now) {
        expired = true;
        break outer;
      }
    }
  }
  if (!expired) return;
  c.store.set((s) => {
    const next: Record<number, Record<number, number>> = {};
    for (const chatKey in s.typing) {
      const marks = s.typing[chatKey];
      let kept: Record<number, number> | null = null;
      let dropped = false;
      for (const userKey in marks) {
        if (marks[userKey] > now) (kept ??= {})[userKey as unknown as number] = marks[userKey];
        else dropped = true;
      }
      // A chat whose last mark expired keeps an empty entry; unchanged entries keep their identity.
      next[chatKey as unknown as number] = dropped ? (kept ?? {}) : marks;
    }
    return { typing: next };
  });
}

/**
 * Completes when the message is in the store: the service tells every member, this page too, before
 * it answers the request, so the own `message.new` usually lands first and the answer after it.
 */
export async function send(c: ChatsHost, chatId: number, text: string, replyTo: number | null): Promise<void> {
  const gen = c.gen;
  const expected = beforeSend(c.store.get(), chatId, text, replyTo);
  const request = c.api.send(chatId, text, replyTo).then((message) => {
    if (gen === c.gen) c.onMessage(message);
  });
  if (!expected) return request;
  // Once the copy has arrived a late failure of the request changes nothing.
  request.catch(() => {});
  let stop = (): void => {};
  const arrived = new Promise<void>((resolve) => {
    stop = c.store.subscribe(() => {
      if (gen === c.gen && findInStore(c.store.get(), expected)) resolve();
    });
  });
  try {
    await Promise.race([request, arrived]);
  } finally {
    stop();
  }
}

/**
 * Completes with `request` (an edit of `messageId` to `text`), or earlier once the edited text is in
 * the store: the service tells the members of the change before it answers the edit.
 */
export async function untilEdited(
  c: ChatsHost,
  request: Promise<unknown>,
  chatId: number,
  messageId: number,
  text: string,
): Promise<void> {
  const edited = (): boolean => {
    const state = c.store.get();
    const last = state.chats[chatId]?.last_message;
    if (last?.id === messageId && last.body === text) return true;
    return (state.messages[chatId]?.list ?? []).some((m) => m.id === messageId && m.body === text);
  };
  request.catch(() => {});
  let stop = (): void => {};
  const arrived = new Promise<void>((resolve) => {
    stop = c.store.subscribe(() => {
      if (edited()) resolve();
    });
  });
  try {
    await Promise.race([request.then(() => {}), arrived]);
  } finally {
    stop();
  }
}

export async function forward(c: ChatsHost, messageId: number, chatId: number): Promise<void> {
  const gen = c.gen;
  const copy = await c.api.forward(messageId, chatId);
  if (gen === c.gen) c.onMessage(copy);
}

export async function react(c: ChatsHost, message: Message, emoji: string): Promise<void> {
  const me = c.store.get().me;
  if (!me) return;
  const on = !(message.reactions?.[emoji] ?? []).includes(me.id);
  if (on) quietly(c, () => c.rememberEmoji(emoji));
  await c.api.react(message.id, emoji, on);
}

export async function togglePin(c: ChatsHost, message: Message): Promise<void> {
  const gen = c.gen;
  const chatId = message.chat_id;
  const pins = c.isPinned(message) ? await c.api.unpin(chatId, message.id) : await c.api.pin(chatId, message.id);
  if (gen !== c.gen || !Array.isArray(pins)) return;
  c.store.set((s) => ({ pins: { ...s.pins, [chatId]: pins } }));
}

async function openReplyChat(c: ChatsHost, request: Promise<Chat>): Promise<void> {
  const gen = c.gen;
  const chat = await request;
  if (gen !== c.gen) return;
  c.onEvent({ type: "chat.updated", data: chat });
  // The chat exists now and is the open one: a first page that fails to load is the chat
  // view's to show, not a failure of the creation (a retry would make a second group).
  await openChat(c, chat.id).catch(() => {});
}

export function openDirect(c: ChatsHost, userId: number): Promise<void> {
  return openReplyChat(c, c.api.openDirect(userId));
}

export function createGroup(c: ChatsHost, title: string, memberIds: number[]): Promise<void> {
  return openReplyChat(c, c.api.createGroup(title, memberIds));
}

async function ownRecord(c: ChatsHost, request: Promise<User>): Promise<void> {
  const gen = c.gen;
  const user = await request;
  if (gen === c.gen) c.onEvent({ type: "user.updated", data: user });
}

export function setDnd(c: ChatsHost, on: boolean): Promise<void> {
  return ownRecord(c, c.api.setStatus(on ? "dnd" : ""));
}

export function setAvatar(c: ChatsHost, image: Blob | null): Promise<void> {
  return ownRecord(c, image ? c.api.uploadAvatar(image) : c.api.deleteAvatar());
}

export async function setChatAvatar(c: ChatsHost, chatId: number, image: Blob | null): Promise<void> {
  const gen = c.gen;
  const chat = image ? await c.api.uploadChatAvatar(chatId, image) : await c.api.deleteChatAvatar(chatId);
  if (gen === c.gen) c.onEvent({ type: "chat.updated", data: chat });
}

export async function leaveChat(c: ChatsHost, chatId: number): Promise<void> {
  const me = c.store.get().me;
  if (!me) return;
  await c.api.removeMember(chatId, me.id);
}

export async function deleteGroup(c: ChatsHost, chatId: number): Promise<void> {
  await c.api.deleteGroup(chatId);
}
