import type { CallRec, ChatRec, MessageRec, State, UserRec } from "./state";

// The JSON records the client sees.

export interface WireUser {
  id: number;
  nick: string;
  name: string;
  avatar: string;
  status: string;
  online: boolean;
}

export type WireMessage = Record<string, unknown> & { id: number; chat_id: number };

export function userRecord(user: UserRec, online: boolean): WireUser {
  return { id: user.id, nick: user.nick, name: user.name, avatar: user.avatar, status: user.status, online };
}

function mediaBodyText(state: State, message: MessageRec): string {
  const media = message.media;
  if (!media) return message.body;
  const file = state.files.get(media.file);
  const removed = !file || file.removed;
  const expiresAt = file?.expires_at ?? null;
  const gone = { expired: !removed && file !== undefined && state.fileExpired(file), removed };
  const expiry = expiresAt === null ? {} : { expires_at: expiresAt };
  if (message.kind === "image") {
    return JSON.stringify({
      file: media.file,
      caption: media.caption ?? "",
      w: media.w,
      h: media.h,
      ...expiry,
      ...gone,
    });
  }
  return JSON.stringify({ file: media.file, name: media.name, size: media.size, mime: media.mime, ...expiry, ...gone });
}

export function reactionsRecord(message: MessageRec): Record<string, number[]> {
  const out: Record<string, number[]> = {};
  for (const [emoji, users] of message.reactions) if (users.length > 0) out[emoji] = [...users];
  return out;
}

export function messageRecord(state: State, message: MessageRec): WireMessage {
  const record: WireMessage = {
    id: message.id,
    chat_id: message.chat_id,
    sender_id: message.sender_id,
    kind: message.kind,
    body: message.deleted ? "" : mediaBodyText(state, message),
    created_at: message.created_at,
    deleted: message.deleted,
    reply_to: message.reply_to,
    reactions: reactionsRecord(message),
  };
  if (message.edited_at !== null) record.edited_at = message.edited_at;
  if (message.fwd_from !== null) record.fwd_from = message.fwd_from;
  return record;
}

export function chatRecord(state: State, chat: ChatRec, userId: number): Record<string, unknown> {
  const last = state.lastMessage(chat.id);
  const reads: Record<string, number> = {};
  for (const [id, messageId] of chat.reads) reads[String(id)] = messageId;
  return {
    id: chat.id,
    kind: chat.kind,
    title: chat.title,
    members: [...chat.members],
    owner: chat.owner,
    avatar: chat.avatar,
    created_at: chat.created_at,
    last_message: last ? messageRecord(state, last) : null,
    last_read: chat.reads.get(userId) ?? 0,
    unread: state.unreadCount(chat, userId),
    reads,
  };
}

export function callRecord(call: CallRec): Record<string, unknown> {
  return {
    id: call.id,
    chat_id: call.chat_id,
    state: call.state,
    caller_id: call.caller_id,
    callee_id: call.callee_id,
    created_at: call.created_at,
    answered_at: call.answered_at,
  };
}

export function pinsRecord(state: State, chat: ChatRec): WireMessage[] {
  const out: WireMessage[] = [];
  for (const id of chat.pins) {
    const m = state.messages.get(id);
    if (m && !m.deleted) out.push(messageRecord(state, m));
  }
  return out;
}
