import type { IncomingMessage } from "node:http";
import { Realtime } from "./realtime";
import { chatRecord, messageRecord, userRecord } from "./records";
import { seed } from "./seed";
import type { ChatRec, MessageRec, SessionRec, State, UserRec } from "./state";
import { ApiFailure } from "./http/respond";
import type { Fixtures } from "./fixtures";

export interface ServiceConfig {
  password: string;
  /** The address clients use, e.g. "https://localhost:8443". */
  baseUrl: () => string;
  mediaUrl: string;
  gifDomain: string;
  gifsEnabled: boolean;
  fixtures: Fixtures;
  updatesDir: string | null;
}

export interface Caller {
  user: UserRec;
  session: SessionRec;
}

// Everything the routes share: the data, the realtime hub and the settings.
export class Service {
  state: State;
  readonly realtime: Realtime;

  constructor(
    readonly config: ServiceConfig,
    initial: State | null = null,
  ) {
    this.state = initial ?? seed(config.password);
    this.realtime = new Realtime({
      state: () => this.state,
      onTyping: (userId, chatId) => this.typing(userId, chatId),
    });
  }

  reset(): void {
    this.realtime.closeAll(4001, "unauthorized");
    this.state = seed(this.config.password);
  }

  authenticate(req: IncomingMessage): Caller {
    const header = req.headers.authorization ?? "";
    const token = header.startsWith("Bearer ") ? header.slice(7).trim() : "";
    const session = this.state.sessionByToken(token);
    const user = session ? this.state.users.get(session.userId) : undefined;
    if (!session || !user) throw new ApiFailure(401, "unauthorized");
    return { user, session };
  }

  user(user: UserRec): Record<string, unknown> {
    return { ...userRecord(user, this.realtime.isOnline(user.id)) };
  }

  chatFor(chat: ChatRec, userId: number): Record<string, unknown> {
    return chatRecord(this.state, chat, userId);
  }

  message(message: MessageRec): Record<string, unknown> {
    return messageRecord(this.state, message);
  }

  /** A chat the caller belongs to; 404 for any other, so that ids of foreign chats reveal nothing. */
  memberChat(chatId: number, userId: number): ChatRec {
    const chat = this.state.chats.get(chatId);
    if (!chat || !chat.members.includes(userId)) throw new ApiFailure(404, "not_found");
    return chat;
  }

  /** A message in one of the caller's chats. */
  memberMessage(messageId: number, userId: number): { message: MessageRec; chat: ChatRec } {
    const message = this.state.messages.get(messageId);
    if (!message || message.deleted) throw new ApiFailure(404, "not_found");
    const chat = this.memberChat(message.chat_id, userId);
    return { message, chat };
  }

  // Events.

  chatUpdated(chat: ChatRec, userIds: Iterable<number> = chat.members): void {
    for (const id of userIds) chat.known.add(id);
    this.realtime.sendMany(userIds, "chat.updated", (id: number) => this.chatFor(chat, id));
  }

  toMembers(chat: ChatRec, type: string, data: unknown): void {
    this.realtime.sendMany(chat.members, type, data);
  }

  /** Tells every member about a new message; members who do not know the chat yet get it first. */
  postMessage(chat: ChatRec, message: MessageRec): void {
    const unaware = chat.members.filter((id) => !chat.known.has(id));
    if (unaware.length > 0) this.chatUpdated(chat, unaware);
    this.toMembers(chat, "message.new", this.message(message));
  }

  messageUpdated(message: MessageRec): void {
    const chat = this.state.chats.get(message.chat_id);
    if (chat) this.toMembers(chat, "message.updated", this.message(message));
  }

  userUpdated(user: UserRec): void {
    this.realtime.broadcast("user.updated", this.user(user));
  }

  voiceUpdated(chatId: number): void {
    const chat = this.state.chats.get(chatId);
    if (chat)
      this.toMembers(chat, "voice.updated", { chat_id: chatId, users: [...(this.state.voice.get(chatId) ?? [])] });
  }

  /** Takes the user out of one group's voice room (the media room reports that they left it). */
  leaveVoiceRoom(chatId: number, userId: number): void {
    const users = this.state.voice.get(chatId);
    if (!users?.includes(userId)) return;
    const rest = users.filter((id) => id !== userId);
    if (rest.length > 0) this.state.voice.set(chatId, rest);
    else this.state.voice.delete(chatId);
    this.voiceUpdated(chatId);
  }

  /** Takes the user out of every group voice room. */
  leaveVoiceRooms(userId: number): void {
    for (const [chatId, users] of this.state.voice) {
      if (!users.includes(userId)) continue;
      const rest = users.filter((id) => id !== userId);
      if (rest.length > 0) this.state.voice.set(chatId, rest);
      else this.state.voice.delete(chatId);
      this.voiceUpdated(chatId);
    }
  }

  /** The chats the user sees in the list: a direct chat started by someone else shows once it has a message. */
  visibleChats(userId: number): ChatRec[] {
    const out: ChatRec[] = [];
    for (const chat of this.state.chats.values()) {
      if (!chat.members.includes(userId)) continue;
      if (chat.known.has(userId) || this.state.lastMessage(chat.id)) {
        chat.known.add(userId);
        out.push(chat);
      }
    }
    return out;
  }

  private typing(userId: number, chatId: number): void {
    const chat = this.state.chats.get(chatId);
    if (!chat || !chat.members.includes(userId)) return;
    this.realtime.sendMany(
      chat.members.filter((id) => id !== userId && chat.known.has(id)),
      "typing",
      { chat_id: chatId, user_id: userId },
    );
  }
}
