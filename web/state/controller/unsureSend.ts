// A send (a text or an upload) whose answer never came. The request may or may not have reached the
// service, so the same thing must not go out again blindly: the send stays "unsure" until the
// message turns up (its own `message.new`, or the newest page once the connection is back) or is
// known to be missing.
import { ApiError, type ApiClient } from "../../service/api";
import type { Message } from "../../service/types";
import type { AppStore } from "../store";
import type { AppState } from "../types";
import { PAGE_SIZE } from "./constants";

/** What settling a send uses of the controller that runs it. */
export interface SendHost {
  readonly api: ApiClient;
  /** The session generation: bumped by every sign-out and login. */
  readonly gen: number;
  readonly store: AppStore;
  onMessage(message: Message): void;
}

/** What the stored message of an upload carries, to tell it from other messages. */
export type SentUpload =
  { kind: "image"; caption: string; w: number; h: number } | { kind: "file"; name: string; size: number };

export interface UnsureSend {
  chatId: number;
  /** The text as sent; empty for an upload. */
  text: string;
  /** Null for a text. */
  upload: SentUpload | null;
  replyTo: number | null;
  senderId: number;
  /** The newest message id the client knew in the chat when the text went out. */
  after: number;
}

/** No HTTP reply came: the request may have been carried out. An HTTP error means it was not. */
export function isLostAnswer(failure: unknown): boolean {
  return failure instanceof ApiError && failure.status === 0 && failure.code === "network";
}

function newestKnownId(state: AppState, chatId: number): number {
  const list = state.messages[chatId]?.list;
  const loaded = list && list.length > 0 ? list[list.length - 1].id : 0;
  return Math.max(loaded, state.chats[chatId]?.last_message?.id ?? 0);
}

/** What to remember before a text or an upload goes out; null when nobody is signed in. */
export function beforeSend(
  state: AppState,
  chatId: number,
  text: string,
  replyTo: number | null,
  upload: SentUpload | null = null,
): UnsureSend | null {
  if (state.me === null) return null;
  return { chatId, text, upload, replyTo, senderId: state.me.id, after: newestKnownId(state, chatId) };
}

function bodyRecord(m: Message): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(m.body);
    return typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

function carriesContent(send: UnsureSend, m: Message): boolean {
  const upload = send.upload;
  if (upload === null) return m.kind === "text" && m.body === send.text;
  if (m.kind !== upload.kind) return false;
  const body = bodyRecord(m);
  if (body === null) return false;
  return upload.kind === "image"
    ? (body.caption ?? "") === upload.caption && body.w === upload.w && body.h === upload.h
    : body.name === upload.name && body.size === upload.size;
}

export function isStoredCopy(send: UnsureSend, m: Message): boolean {
  return (
    m.chat_id === send.chatId &&
    m.sender_id === send.senderId &&
    m.id > send.after &&
    (m.reply_to ?? null) === send.replyTo &&
    carriesContent(send, m)
  );
}

/** The stored copy of this send among the chat's last message and loaded history. */
export function findInStore(state: AppState, send: UnsureSend): Message | null {
  const last = state.chats[send.chatId]?.last_message;
  if (last && isStoredCopy(send, last)) return last;
  const list = state.messages[send.chatId]?.list ?? [];
  for (let i = list.length - 1; i >= 0 && list[i].id > send.after; i--) if (isStoredCopy(send, list[i])) return list[i];
  return null;
}

/**
 * Resolves with the message the service stored for this send, or null once the newest page shows
 * that it stored none (or the user signed out). While the connection is down it waits for it.
 */
export function settleUnsureSend(c: SendHost, send: UnsureSend): Promise<Message | null> {
  const gen = c.gen;
  return new Promise((resolve) => {
    let done = false;
    let asking = false;
    let online = c.store.get().status === "online";

    const finish = (found: Message | null, fromPage: boolean) => {
      if (done) return;
      done = true;
      unsubscribe();
      const current = gen === c.gen;
      if (found && fromPage && current) c.onMessage(found);
      resolve(current ? found : null);
    };
    const ask = () => {
      if (asking || done) return;
      asking = true;
      c.api.messages(send.chatId, 0, PAGE_SIZE).then(
        (page) => {
          asking = false;
          finish(page.find((m) => isStoredCopy(send, m)) ?? null, true);
        },
        () => {
          // Still no answer: the next return of the connection asks again.
          asking = false;
        },
      );
    };
    const unsubscribe = c.store.subscribe(() => {
      const state = c.store.get();
      if (gen !== c.gen || state.me === null) {
        finish(null, false);
        return;
      }
      const found = findInStore(state, send);
      if (found) {
        finish(found, false);
        return;
      }
      const nowOnline = state.status === "online";
      if (nowOnline && !online) ask();
      online = nowOnline;
    });

    const known = findInStore(c.store.get(), send);
    if (known) finish(known, false);
    else if (online) ask();
  });
}
