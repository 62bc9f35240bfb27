import { createHash, randomBytes, scryptSync, timingSafeEqual } from "node:crypto";

export type ChatKind = "direct" | "group" | "saved";
export type MessageKind = "text" | "image" | "file" | "gif" | "system" | "call";

export interface UserRec {
  id: number;
  nick: string;
  name: string;
  avatar: string;
  status: "" | "dnd";
  salt: Buffer;
  passwordHash: Buffer;
}

export interface SessionRec {
  id: number;
  userId: number;
  device: string;
  createdAt: number;
}

export interface ChatRec {
  id: number;
  kind: ChatKind;
  title: string;
  members: number[];
  owner: number;
  avatar: string;
  created_at: number;
  /** Members who have been told about the chat (a direct chat shows up for the other side with its first message). */
  known: Set<number>;
  /** User id to the id of the last message that user has read. */
  reads: Map<number, number>;
  /** Pinned message ids, in the order they were pinned. */
  pins: number[];
}

/** Image and file messages keep their body as fields; the body text is built when the record is sent. */
export interface MediaBody {
  file: string;
  caption?: string;
  w?: number;
  h?: number;
  name?: string;
  size?: number;
  mime?: string;
}

export interface MessageRec {
  id: number;
  chat_id: number;
  sender_id: number;
  kind: MessageKind;
  /** The text for "text"; the JSON body for "gif", "system" and "call". */
  body: string;
  media: MediaBody | null;
  created_at: number;
  edited_at: number | null;
  deleted: boolean;
  reply_to: number | null;
  fwd_from: number | null;
  /** Emoji to the user ids that chose it, both in the order they came. */
  reactions: Map<string, number[]>;
}

export interface FileRec {
  id: string;
  kind: "files" | "avatars";
  data: Buffer;
  mime: string;
  name: string;
  uploader: number;
  /** Chats whose members may fetch the file (its own chat and those it was forwarded to). */
  chats: Set<number>;
  /** The message that brought the file; deleting it removes the file everywhere. */
  originMessage: number | null;
  expires_at: number | null;
  removed: boolean;
}

export interface CallRec {
  id: number;
  chat_id: number;
  state: "ringing" | "active" | "ended";
  caller_id: number;
  callee_id: number;
  created_at: number;
  answered_at: number | null;
}

export interface LoginLinkRec {
  userId: number;
  expires_at: number;
}

export const FILE_LIFETIME_MS = 30 * 24 * 60 * 60 * 1000;
export const LOGIN_LINK_LIFETIME_MS = 10 * 60 * 1000;

const hashCache = new Map<string, { salt: Buffer; hash: Buffer }>();

function scrypt(password: string, salt: Buffer): Buffer {
  return scryptSync(password, salt, 32, { N: 4096, r: 8, p: 1 });
}

export function hashPassword(password: string): { salt: Buffer; hash: Buffer } {
  const salt = randomBytes(16);
  return { salt, hash: scrypt(password, salt) };
}

// The seed gives every demo user the same password: hash it once per process.
export function seedPasswordHash(password: string): { salt: Buffer; hash: Buffer } {
  let entry = hashCache.get(password);
  if (!entry) {
    entry = hashPassword(password);
    hashCache.set(password, entry);
  }
  return entry;
}

export function passwordMatches(user: UserRec, password: string): boolean {
  const candidate = scrypt(password, user.salt);
  return candidate.length === user.passwordHash.length && timingSafeEqual(candidate, user.passwordHash);
}

export function tokenDigest(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

export function newSecret(): string {
  return randomBytes(32).toString("base64url");
}

export class State {
  users = new Map<number, UserRec>();
  /** Keyed by the digest of the token; the token itself is never kept. */
  sessions = new Map<string, SessionRec>();
  chats = new Map<number, ChatRec>();
  messages = new Map<number, MessageRec>();
  /** Chat id to its message ids in ascending order. */
  chatMessages = new Map<number, number[]>();
  files = new Map<string, FileRec>();
  calls = new Map<number, CallRec>();
  voice = new Map<number, number[]>();
  loginLinks = new Map<string, LoginLinkRec>();
  failedLogins = new Map<string, number[]>();

  /** The next id of each kind of record. */
  ids = { user: 1, chat: 1, message: 1, call: 1, session: 1 };

  addUser(nick: string, name: string, password: { salt: Buffer; hash: Buffer }): UserRec {
    const user: UserRec = {
      id: this.ids.user++,
      nick,
      name,
      avatar: "",
      status: "",
      salt: password.salt,
      passwordHash: password.hash,
    };
    this.users.set(user.id, user);
    return user;
  }

  userByNick(nick: string): UserRec | undefined {
    const wanted = nick.toLowerCase();
    for (const user of this.users.values()) if (user.nick.toLowerCase() === wanted) return user;
    return undefined;
  }

  addSession(userId: number, device: string): string {
    const token = newSecret();
    this.sessions.set(tokenDigest(token), { id: this.ids.session++, userId, device, createdAt: Date.now() });
    return token;
  }

  sessionByToken(token: string): SessionRec | undefined {
    return token ? this.sessions.get(tokenDigest(token)) : undefined;
  }

  addChat(kind: ChatKind, title: string, members: number[], owner: number, createdAt = Date.now()): ChatRec {
    const chat: ChatRec = {
      id: this.ids.chat++,
      kind,
      title,
      members: [...members],
      owner,
      avatar: "",
      created_at: createdAt,
      known: new Set(kind === "direct" ? [owner] : members),
      reads: new Map(members.map((id) => [id, 0])),
      pins: [],
    };
    this.chats.set(chat.id, chat);
    this.chatMessages.set(chat.id, []);
    return chat;
  }

  removeChat(chatId: number): void {
    for (const id of this.chatMessages.get(chatId) ?? []) this.messages.delete(id);
    this.chatMessages.delete(chatId);
    this.chats.delete(chatId);
    this.voice.delete(chatId);
    for (const [id, file] of this.files) {
      file.chats.delete(chatId);
      if (file.kind === "files" && file.chats.size === 0) this.files.delete(id);
    }
  }

  savedChatOf(userId: number): ChatRec | undefined {
    for (const chat of this.chats.values()) if (chat.kind === "saved" && chat.members[0] === userId) return chat;
    return undefined;
  }

  directChatBetween(a: number, b: number): ChatRec | undefined {
    for (const chat of this.chats.values()) {
      if (chat.kind === "direct" && chat.members.includes(a) && chat.members.includes(b)) return chat;
    }
    return undefined;
  }

  addMessage(
    chat: ChatRec,
    senderId: number,
    kind: MessageKind,
    body: string,
    options: { media?: MediaBody; replyTo?: number | null; fwdFrom?: number | null; createdAt?: number } = {},
  ): MessageRec {
    const message: MessageRec = {
      id: this.ids.message++,
      chat_id: chat.id,
      sender_id: senderId,
      kind,
      body,
      media: options.media ?? null,
      created_at: options.createdAt ?? Date.now(),
      edited_at: null,
      deleted: false,
      reply_to: options.replyTo ?? null,
      fwd_from: options.fwdFrom ?? null,
      reactions: new Map(),
    };
    this.messages.set(message.id, message);
    this.chatMessages.get(chat.id)?.push(message.id);
    // Sending a message reads the chat up to it.
    if (chat.members.includes(senderId)) chat.reads.set(senderId, message.id);
    return message;
  }

  /** The chat's messages that are not deleted, oldest first. */
  liveMessages(chatId: number): MessageRec[] {
    const out: MessageRec[] = [];
    for (const id of this.chatMessages.get(chatId) ?? []) {
      const m = this.messages.get(id);
      if (m && !m.deleted) out.push(m);
    }
    return out;
  }

  lastMessage(chatId: number): MessageRec | null {
    const ids = this.chatMessages.get(chatId) ?? [];
    for (let i = ids.length - 1; i >= 0; i--) {
      const m = this.messages.get(ids[i]);
      if (m && !m.deleted) return m;
    }
    return null;
  }

  unreadCount(chat: ChatRec, userId: number): number {
    const lastRead = chat.reads.get(userId) ?? 0;
    let count = 0;
    for (const m of this.liveMessages(chat.id)) if (m.id > lastRead && m.sender_id !== userId) count++;
    return count;
  }

  addFile(file: Omit<FileRec, "id">): FileRec {
    const rec: FileRec = { ...file, id: newSecret().slice(0, 22) };
    this.files.set(rec.id, rec);
    return rec;
  }

  addCall(chatId: number, callerId: number, calleeId: number): CallRec {
    const call: CallRec = {
      id: this.ids.call++,
      chat_id: chatId,
      state: "ringing",
      caller_id: callerId,
      callee_id: calleeId,
      created_at: Date.now(),
      answered_at: null,
    };
    this.calls.set(call.id, call);
    return call;
  }

  /** The user's ringing or active direct call, if any. */
  currentCallOf(userId: number): CallRec | null {
    for (const call of this.calls.values()) {
      if (call.state !== "ended" && (call.caller_id === userId || call.callee_id === userId)) return call;
    }
    return null;
  }

  fileExpired(file: FileRec, now = Date.now()): boolean {
    return file.expires_at !== null && file.expires_at <= now;
  }
}
