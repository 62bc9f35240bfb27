// AppController: Parts 5.102 (session, start-up, server events) and 5.103 (chats and messages).
// SKELETON: the public surface; bodies are being filled in.
import { ApiClient } from "../../service/api";
import type { Chat, Message, RealtimeEvent } from "../../service/types";
import { CallController } from "../../calls/CallController";
import type { AppStore } from "../store";
import type { AppControllerDeps, SocketHandle } from "./deps";

export const DEVICE_NAME = "ПК (Windows)";
export const PAGE_SIZE = 50;
export const JUMP_PAGE_LIMIT = 40;
export const TYPING_SEND_INTERVAL_MS = 3_000;
export const TYPING_MARK_LIFETIME_MS = 5_000;
export const TYPING_PRUNE_PERIOD_MS = 1_000;

export class AppController {
  readonly store: AppStore;
  readonly api: ApiClient;
  readonly calls: CallController;
  socket: SocketHandle | null = null;
  lastTyping = 0;
  typingTimer: unknown = null;
  /** Resolves when the stored session token has been read (the root view renders after it). */
  readonly tokenRead: Promise<void>;

  constructor(deps: AppControllerDeps) {
    this.store = deps.store;
    this.api = new ApiClient({ ...deps.api });
    this.calls = (deps.createCalls ?? ((api, store) => new CallController(api, store)))(this.api, this.store);
    this.tokenRead = Promise.resolve();
  }

  get loggedIn(): boolean {
    return this.api.token !== null && this.api.token !== "";
  }

  // Part 5.102
  async login(nick: string, password: string): Promise<void> { void nick; void password; }
  async logout(forced = false): Promise<void> { void forced; }
  start(): void {}
  async refresh(): Promise<void> {}
  onEvent(event: RealtimeEvent): void { void event; }
  dropMessage(message: Message): void { void message; }

  // Part 5.103
  onMessage(message: Message): void { void message; }
  ingest(message: Message): void { this.onMessage(message); }
  async openChat(chatId: number | null): Promise<void> { void chatId; }
  async loadLatest(chatId: number): Promise<void> { void chatId; }
  async loadOlder(chatId: number): Promise<void> { void chatId; }
  async jumpTo(chatId: number, messageId: number): Promise<void> { void chatId; void messageId; }
  async markChatRead(chatId: number): Promise<void> { void chatId; }
  markCurrentRead(): void {}
  pruneTyping(): void {}
  typing(chatId: number): void { void chatId; }
  updateTitle(): void {}
  async send(chatId: number, text: string, replyTo: number | null = null): Promise<void> { void chatId; void text; void replyTo; }
  async forward(messageId: number, chatId: number): Promise<void> { void messageId; void chatId; }
  async react(message: Message, emoji: string): Promise<void> { void message; void emoji; }
  isPinned(message: Message): boolean { void message; return false; }
  async togglePin(message: Message): Promise<void> { void message; }
  savedChatId(): number | null { return null; }
  async openDirect(userId: number): Promise<void> { void userId; }
  async createGroup(title: string, memberIds: number[]): Promise<void> { void title; void memberIds; }
  async setDnd(on: boolean): Promise<void> { void on; }
  async setAvatar(image: Blob | null): Promise<void> { void image; }
  async setChatAvatar(chatId: number, image: Blob | null): Promise<void> { void chatId; void image; }
  async leaveChat(chatId: number): Promise<void> { void chatId; }
  async deleteGroup(chatId: number): Promise<void> { void chatId; }
}

export type { Chat };
