// AppController: the one controller of a page. The session, the start-up lists and the server events
// are in this file; chats and messages are in chats.ts, whose functions this class calls.
//
// Rules kept throughout:
// - One sign-out at a time: `logout` while a sign-out runs returns the running one's promise.
// - Every reply that arrives after an await is checked against the session generation `gen`
//   (bumped by every sign-out and every login) and dropped when the session changed meanwhile.
// - A 401 counts only when it answered a request made with the token the api holds now; a late
//   401 of an earlier session's request does not sign the new session out.
// - Session-token store operations run one after the other, in the order they were asked for.
import { ApiClient } from "../../service/api";
import { RealtimeSocket, realtimeUrl } from "../../service/realtime";
import type {
  CallRecord,
  CallsOverview,
  Chat,
  ChatRemovedData,
  ChatUpdate,
  Message,
  MessageUpdate,
  PresenceData,
  ReactionsData,
  ReadData,
  ReadyData,
  RealtimeEvent,
  TypingData,
  User,
  UserUpdate,
} from "../../service/types";
import { newChat, newMessage, newUser } from "../../service/validate";
import { CallController } from "../../calls/CallController";
import type { AppStore } from "../store";
import type { AppState, IdMap, StatePatch } from "../types";
import { sessionTokenStore, type SessionTokenStore } from "../sessionTokenStore";
import { requestAttention, setWindowTitle } from "../../bridge/windowControl";
import { sendNotification } from "../../bridge/notifications";
import { updateUnreadBadge } from "../../bridge/unreadBadge";
import type { AppControllerDeps, BridgeFunctions, Clock, MessageSounds, SocketFactory, SocketHandle } from "./deps";
import * as chats from "./chats";
import { historyOf, loadedMessages } from "../history";
import { beforeSend, settleUnsureSend, type SentUpload, type UnsureSend } from "./unsureSend";
import { applyMessage, replaceMessageEverywhere } from "./reducers";
import { DEVICE_NAME, TYPING_MARK_LIFETIME_MS, TYPING_PRUNE_PERIOD_MS, TYPING_SEND_INTERVAL_MS } from "./constants";

export * from "./constants";

type WindowLike = Pick<EventTarget, "addEventListener" | "removeEventListener">;

const noop = () => {};

function byId<T extends { id: number }>(list: readonly T[]): IdMap<T> {
  const out: IdMap<T> = {};
  for (const record of list) out[record.id] = record;
  return out;
}

function defaultWindow(): WindowLike | null {
  return typeof window !== "undefined" ? window : null;
}

function defaultIsViewer(): boolean {
  try {
    return typeof window !== "undefined" && new URLSearchParams(window.location.search).has("viewer");
  } catch {
    return false;
  }
}

/** The host functions of the page: window title, attention, notifications, unread badge. */
function pageBridge(): BridgeFunctions {
  return { setWindowTitle, requestAttention, sendNotification, updateUnreadBadge };
}

export class AppController {
  readonly store: AppStore;
  readonly api: ApiClient;
  readonly calls: CallController;
  socket: SocketHandle | null = null;
  /** Time of the last typing frame (ms since the epoch); 0 at first. */
  lastTyping = 0;
  /** The typing-mark pruning timer while running. */
  typingTimer: unknown = null;
  /** Resolves when the stored session token has been read (the root view renders after it). */
  readonly tokenRead: Promise<void>;

  /** @internal session generation: bumped by every sign-out and login; replies check it. */
  gen = 0;
  /** @internal the running sign-out, if any. */
  signingOut: Promise<void> | null = null;
  /** @internal */
  readonly bridge: BridgeFunctions;
  /** @internal */
  readonly sounds: MessageSounds;
  /** @internal */
  readonly clock: Clock;
  /** @internal */
  readonly rememberEmoji: (emoji: string) => void;
  /** @internal */
  readonly warn: (message: string, error: unknown) => void;
  /** @internal chats whose pins request is on its way. */
  readonly pinsLoading = new Set<number>();
  /** @internal chats whose read mark is on its way, with the newest mark asked for meanwhile. */
  readonly readMarks = new Map<number, { next: number }>();
  /** @internal the oldest message id of each chat's history pages as they came (see `loadOlder`). */
  readonly historyFloor = new Map<number, number>();
  /** @internal records that arrived for a chat while its first history page is on its way. */
  readonly pendingHistory = new Map<number, { upserts: Message[]; removed: Set<number> }>();
  /** @internal the unread total last handed to the badge (-1: none yet). */
  lastBadgeTotal = -1;
  /** @internal the latest refresh started, and the latest whose lists were written. */
  refreshRound = 0;
  refreshWritten = 0;
  /** @internal see `setOneChat`. */
  chatsHint: { from: IdMap<Chat>; to: IdMap<Chat>; chatId: number } | null = null;
  /** @internal cache of the unread total, valid for `totalOf`. */
  private totalOf: IdMap<Chat> | null = null;
  private total = 0;

  private readonly tokenStore: SessionTokenStore;
  private readonly createSocket: SocketFactory;
  private readonly doc: { title: string } | null;
  /** Token store operations, one after the other. */
  private tokenOps: Promise<unknown> = Promise.resolve();

  constructor(deps: AppControllerDeps) {
    this.store = deps.store;
    this.api = new ApiClient(deps.api ?? {});
    // A late 401 to a request of an earlier session (sent with another token) signs nobody out.
    this.api.onUnauthorized = (token) => {
      if (token === this.api.token) void this.logout(true);
    };
    this.calls = (deps.createCalls ?? ((api, store) => new CallController(api, store)))(this.api, this.store);
    this.createSocket = deps.createSocket ?? ((options) => new RealtimeSocket(options));
    this.bridge = { ...pageBridge(), ...deps.bridge };
    this.sounds = deps.sounds ?? { playMessageSound: noop, playMentionSound: noop };
    const clock = deps.clock ?? {};
    this.clock = {
      now: clock.now ?? (() => Date.now()),
      setInterval: clock.setInterval ?? ((callback, ms) => setInterval(callback, ms)),
      clearInterval: clock.clearInterval ?? ((handle) => clearInterval(handle as ReturnType<typeof setInterval>)),
    };
    this.rememberEmoji = deps.rememberEmoji ?? noop;
    this.warn = deps.warn ?? ((message, error) => console.warn(message, error));
    this.doc = deps.document !== undefined ? deps.document : typeof document !== "undefined" ? document : null;
    // On the desktop the protected credential store through the host; local storage in a browser.
    this.tokenStore = deps.tokenStore ?? sessionTokenStore;

    // Window focus and blur.
    const win = deps.window !== undefined ? deps.window : defaultWindow();
    if (win) {
      win.addEventListener("focus", () => {
        this.store.set({ focused: true });
        this.markCurrentRead();
      });
      win.addEventListener("blur", () => this.store.set({ focused: false }));
    }
    // The title and badge listener; a viewer window never sets either.
    const viewer = deps.viewer ?? defaultIsViewer();
    if (!viewer) this.store.subscribe(() => this.updateTitle());

    // The stored session token.
    if (deps.readToken === false) {
      this.tokenRead = Promise.resolve();
    } else {
      const gen = this.gen;
      this.tokenRead = this.tokenOp(() => this.tokenStore.read()).then(
        (token) => {
          // A login (or sign-out) that finished before the read keeps its own state.
          if (typeof token === "string" && token !== "" && gen === this.gen && !this.loggedIn) this.api.setToken(token);
        },
        () => {},
      );
    }
  }

  /** Runs one session-token store operation after every earlier one. */
  private tokenOp<T>(op: () => Promise<T>): Promise<T> {
    const run = this.tokenOps.then(op, op);
    this.tokenOps = run.catch(() => {});
    return run;
  }

  /** True while `api` holds a token. */
  get loggedIn(): boolean {
    return this.api.token !== null && this.api.token !== "";
  }

  // ---------------------------------------------------------------- session

  async login(nick: string, password: string): Promise<void> {
    // A sign-out still running finishes first: its token removal must not follow this login's write.
    if (this.signingOut) await this.signingOut;
    const result = await this.api.login(nick.trim(), password, DEVICE_NAME);
    this.gen++;
    this.api.setToken(result.token);
    const written = this.tokenOp(() => this.tokenStore.write(result.token));
    this.store.set({ me: result.user });
    this.start();
    await written.catch(() => {});
  }

  /**
   * Signs out; `forced` when the service has already rejected the token. Only one sign-out runs
   * at a time: a call while one runs (repeated 401s, a 4001 close) gets the running one's promise.
   */
  logout(forced = false): Promise<void> {
    if (this.signingOut) return this.signingOut;
    let finish!: () => void;
    const running = new Promise<void>((resolve) => (finish = resolve));
    this.signingOut = running;
    void this.signOut(forced)
      .catch((error) => this.warn("logout failed", error))
      .finally(() => {
        if (this.signingOut === running) this.signingOut = null;
        finish();
      });
    return running;
  }

  private async signOut(forced: boolean): Promise<void> {
    // Replies of the ending session that are still on their way are dropped from now on.
    this.gen++;
    // No more events of the ending session: the socket and the pruning stop first.
    this.stopRealtime();
    if (forced) {
      // The token is dead: it leaves the api before anything is waited for.
      this.api.setToken(null);
      await this.shutdownCalls();
    } else {
      // The hang-up goes first, with the token attached: the service ends the token at logout,
      // and a hang-up sent after that would be refused (the call would ring on for the other side).
      await this.shutdownCalls();
      try {
        await this.api.logout();
      } catch {
        // The local sign-out completes anyway.
      }
      this.api.setToken(null);
    }
    await this.tokenOp(() => this.tokenStore.remove()).catch(() => {});
    this.lastTyping = 0;
    this.pinsLoading.clear();
    this.pendingHistory.clear();
    this.historyFloor.clear();
    this.readMarks.clear();
    this.store.reset();
  }

  /** The call controller's sign-out; its failure never stops the local sign-out. */
  private async shutdownCalls(): Promise<void> {
    try {
      await this.calls.shutdown();
    } catch (error) {
      this.warn("call shutdown failed", error);
    }
  }

  private stopRealtime(): void {
    const socket = this.socket;
    this.socket = null;
    socket?.stop();
    if (this.typingTimer !== null) {
      this.clock.clearInterval(this.typingTimer);
      this.typingTimer = null;
    }
  }

  /** Opens the realtime connection and starts the typing-mark pruning; nothing without a token or when running. */
  start(): void {
    if (!this.loggedIn || this.socket !== null || this.signingOut !== null) return;
    const token = this.api.token as string;
    // Callbacks of a socket that has been replaced or stopped change nothing.
    const socket: SocketHandle = this.createSocket({
      url: realtimeUrl(this.api.baseUrl),
      token,
      onEvent: (event) => {
        if (this.socket === socket) this.onEvent(event);
      },
      onStatus: (status) => {
        if (this.socket === socket) this.store.set({ status });
      },
      onUnauthorized: () => {
        if (this.socket === socket) void this.logout(true);
      },
    });
    this.socket = socket;
    this.typingTimer = this.clock.setInterval(() => this.pruneTyping(), TYPING_PRUNE_PERIOD_MS);
    socket.start();
  }

  /** The start-up lists: users, chats and the calls overview, then the open chat's newest page. */
  async refresh(): Promise<void> {
    const gen = this.gen;
    const round = ++this.refreshRound;
    const [users, chatList, overview] = await Promise.all([this.api.users(), this.api.chats(), this.api.calls()]);
    // A sign-out meanwhile, or a later refresh (another `ready`) whose lists are newer, wins.
    if (gen !== this.gen || round < this.refreshWritten) return;
    this.refreshWritten = round;
    const chatMap = byId(chatList);
    this.store.set((s) => ({
      users: byId(users),
      chats: chatMap,
      voice: voiceMap(overview),
      currentChat: s.currentChat !== null && chatMap[s.currentChat] !== undefined ? s.currentChat : null,
    }));
    const state = this.store.get();
    const direct: CallRecord | null = overview?.direct ?? null;
    if (
      direct &&
      direct.state === "ringing" &&
      state.me &&
      direct.callee_id === state.me.id &&
      state.incoming === null
    ) {
      const from = state.users[direct.caller_id];
      if (from) this.calls.onRing(direct, from);
    }
    const open = this.store.get().currentChat;
    if (open !== null) await this.loadLatest(open);
  }

  private refreshInBackground(): void {
    this.refresh().catch((error) => this.warn("refresh failed", error));
  }

  /** Applies one server event (checked by the socket, or built by the client) to the store. */
  onEvent(event: RealtimeEvent): void {
    switch (event.type) {
      case "message.new":
        return this.onMessage(event.data);
      case "ready":
        return this.onReady(event.data);
      case "message.updated":
        return this.onMessageUpdated(event.data);
      case "read":
        return this.onRead(event.data);
      case "typing":
        return this.onTyping(event.data);
      case "chat.updated":
        return this.onChatUpdated(event.data);
      case "chat.removed":
        return this.onChatRemoved(event.data);
      case "presence":
        return this.onPresence(event.data);
      case "user.updated":
        return this.onUserUpdated(event.data);
      case "call.ring":
        return this.calls.onRing(event.data.call, event.data.from);
      case "call.updated":
        return this.calls.onUpdated(event.data);
      case "call.ended":
        return this.calls.onEnded(event.data.id);
      case "message.reactions":
        return this.onReactions(event.data);
      case "pins.updated": {
        const { chat_id, pins } = event.data;
        return this.store.set((s) => ({ pins: { ...s.pins, [chat_id]: pins } }));
      }
      case "voice.updated": {
        const { chat_id, users } = event.data;
        return this.store.set((s) => ({ voice: { ...s.voice, [chat_id]: users } }));
      }
      default:
        // Unknown types are ignored.
        return;
    }
  }

  private onReady(data: ReadyData): void {
    const online = new Set(data.online);
    this.store.set((s) => {
      let users: IdMap<User> | null = null;
      for (const key in s.users) {
        const user = s.users[key];
        const on = online.has(user.id);
        if (user.online !== on) {
          users ??= { ...s.users };
          users[key] = { ...user, online: on };
        }
      }
      const patch: StatePatch = data.user ? { me: data.user } : {};
      if (users) patch.users = users;
      return patch;
    });
    this.refreshInBackground();
  }

  /** A held message gets the fields the record carries laid over it; one not held needs the whole record. */
  private onMessageUpdated(update: MessageUpdate): void {
    if (update.deleted === true) {
      this.dropMessage(update);
      return;
    }
    const held = this.heldMessage(update.chat_id, update.id);
    const message = held ? { ...held, ...update } : newMessage(update);
    if (message === null) return;
    const pending = this.pendingHistory.get(message.chat_id);
    if (pending) pending.upserts.push(message);
    this.store.set((s) => replaceMessageEverywhere(s, message, false));
  }

  /** The chat's loaded copy of a message, else its last message when that is the one. */
  private heldMessage(chatId: number, messageId: number): Message | null {
    const s = this.store.get();
    const history = s.messages[chatId];
    if (history) {
      const held = historyOf(history);
      const index = held.indexOf(messageId);
      if (index >= 0) return held.at(index) as Message;
    }
    const last = s.chats[chatId]?.last_message;
    return last && last.id === messageId ? last : null;
  }

  /** Removes a deleted message from the chat's loaded history and, when it was, its last message. */
  dropMessage(message: Pick<Message, "id" | "chat_id">): void {
    const pending = this.pendingHistory.get(message.chat_id);
    if (pending) pending.removed.add(message.id);
    let reload = false;
    this.store.set((s) => {
      const patch: StatePatch = {};
      const chatId = message.chat_id;
      const history = s.messages[chatId];
      let held = history ? historyOf(history) : undefined;
      if (history && held) {
        const rest = held.remove(message.id);
        if (rest !== held) {
          held = rest;
          patch.messages = { ...s.messages, [chatId]: loadedMessages(rest, history.hasMore, history.loading) };
        }
      }
      const chat = s.chats[chatId];
      if (chat && chat.last_message && chat.last_message.id === message.id) {
        const last = held?.last() ?? null;
        if (!history) reload = true;
        patch.chats = { ...s.chats, [chatId]: { ...chat, last_message: last } };
      }
      return patch;
    });
    if (reload) this.refreshInBackground();
  }

  private onRead(data: ReadData): void {
    const { chat_id: chatId, user_id: userId, message_id: messageId } = data;
    this.setOneChat(chatId, (s) => {
      const chat = s.chats[chatId];
      if (!chat) return {};
      const next: Chat = { ...chat, reads: { ...chat.reads, [userId]: messageId } };
      if (s.me !== null && userId === s.me.id && messageId > chat.last_read) {
        next.last_read = messageId;
        if (chat.last_message && messageId >= chat.last_message.id) {
          next.unread = 0;
        } else {
          const history = s.messages[chatId];
          let count = 0;
          if (history) {
            const held = historyOf(history);
            for (let i = held.lowerBound(messageId + 1); i < held.length; i++) {
              const m = held.at(i) as Message;
              if (m.sender_id !== s.me.id && !m.deleted) count++;
            }
          }
          next.unread = count;
        }
      }
      return { chats: { ...s.chats, [chatId]: next } };
    });
  }

  private onTyping(data: TypingData): void {
    const expires = this.clock.now() + TYPING_MARK_LIFETIME_MS;
    this.store.set((s) => ({
      typing: { ...s.typing, [data.chat_id]: { ...s.typing[data.chat_id], [data.user_id]: expires } },
    }));
  }

  /** A known chat gets the fields the record carries laid over it; a new one needs the whole record. */
  private onChatUpdated(chat: ChatUpdate): void {
    const known = this.store.get().chats[chat.id];
    const next = known ? { ...known, ...chat } : newChat(chat);
    if (next === null) {
      this.warn("chat.updated of an unknown chat without its whole record is left out", chat.id);
      return;
    }
    this.store.set((s) => ({ chats: { ...s.chats, [chat.id]: next } }));
  }

  private onChatRemoved(data: ChatRemovedData): void {
    this.store.set((s) => {
      if (!(data.chat_id in s.chats)) return s.currentChat === data.chat_id ? { currentChat: null } : {};
      const rest = { ...s.chats };
      delete rest[data.chat_id];
      return { chats: rest, currentChat: s.currentChat === data.chat_id ? null : s.currentChat };
    });
  }

  private onPresence(data: PresenceData): void {
    const known = this.store.get().users[data.user_id];
    if (known) {
      this.store.set((s) => {
        const user = s.users[data.user_id];
        return user ? { users: { ...s.users, [data.user_id]: { ...user, online: data.online } } } : {};
      });
      return;
    }
    const gen = this.gen;
    this.api.users().then(
      (list) => {
        if (gen === this.gen) this.store.set({ users: byId(list) });
      },
      () => {},
    );
  }

  /** A known user (and `me`) gets the fields the record carries laid over it; a new one needs the whole record. */
  private onUserUpdated(user: UserUpdate): void {
    const known = this.store.get().users[user.id];
    const next = known ? { ...known, ...user } : newUser(user);
    if (next === null) {
      this.warn("user.updated of an unknown user without its whole record is left out", user.id);
      return;
    }
    this.store.set((s) => {
      const patch: StatePatch = { users: { ...s.users, [user.id]: next } };
      if (s.me !== null && s.me.id === user.id) patch.me = { ...s.me, ...user };
      return patch;
    });
  }

  private onReactions(data: ReactionsData): void {
    this.store.set((s) => replaceMessageEverywhere(s, data, true));
  }

  // ---------------------------------------------------------------- chats and messages (chats.ts)

  /** Takes in one new message: history, last message, unread count, typing mark, sound and notification. */
  onMessage(message: Message): void {
    const state = this.store.get();
    const chat = state.chats[message.chat_id];
    if (!chat) {
      // A chat the client does not know: the list is asked again, the message is not stored.
      const gen = this.gen;
      this.api.chats().then(
        (list) => {
          if (gen === this.gen) this.store.set({ chats: byId(list) });
        },
        () => {},
      );
      return;
    }
    const own = state.me !== null && message.sender_id === state.me.id;
    const visible = state.currentChat === message.chat_id && state.focused;
    // A record the chat already has as its last message (a reply and its event) counts once.
    const repeat = chat.last_message !== null && chat.last_message.id === message.id;
    const pending = this.pendingHistory.get(message.chat_id);
    if (pending) pending.upserts.push(message);
    // A message from others in the visible chat is read in the same write (the read rule).
    const readNow = visible && !own && !repeat;
    const readBefore = chat.last_read;
    this.setOneChat(message.chat_id, (s) => applyMessage(s, message, own, visible || repeat, readNow));
    if (own || repeat) return;
    if (visible) {
      const lastRead = this.store.get().chats[message.chat_id]?.last_read ?? 0;
      if (lastRead > readBefore) chats.sendReadMark(this, message.chat_id, lastRead);
      return;
    }
    chats.notifyMessage(this, message);
  }

  /** The same as `onMessage`, for records that reach the page by other ways (uploads, GIFs). */
  ingest(message: Message): void {
    this.onMessage(message);
  }

  openChat(chatId: number | null): Promise<void> {
    return chats.openChat(this, chatId);
  }

  loadLatest(chatId: number): Promise<void> {
    return chats.loadLatest(this, chatId);
  }

  loadOlder(chatId: number): Promise<void> {
    return chats.loadOlder(this, chatId);
  }

  jumpTo(chatId: number, messageId: number): Promise<void> {
    return chats.jumpTo(this, chatId, messageId);
  }

  markChatRead(chatId: number): Promise<void> {
    return chats.markChatRead(this, chatId);
  }

  markCurrentRead(): void {
    chats.markCurrentRead(this);
  }

  pruneTyping(): void {
    chats.pruneTyping(this);
  }

  /** Sends a typing frame, at most one per 3,000 ms for all chats. */
  typing(chatId: number): void {
    const now = this.clock.now();
    if (this.lastTyping !== 0 && now - this.lastTyping < TYPING_SEND_INTERVAL_MS) return;
    this.lastTyping = now;
    this.socket?.send({ type: "typing", chat_id: chatId });
  }

  /**
   * A write that changes at most the one chat record `chatId` in `chats` (other slices as it likes).
   * It leaves a hint so that `updateTitle` corrects the unread total by that chat's difference
   * instead of summing every chat; the hint holds only for the exact maps before and after.
   */
  private setOneChat(chatId: number, write: (s: AppState) => StatePatch): void {
    this.store.set((s) => {
      const patch = write(s);
      this.chatsHint = patch.chats ? { from: s.chats, to: patch.chats, chatId } : null;
      return patch;
    });
    this.chatsHint = null;
  }

  /** The window title "Vyntra (N)" / "Vyntra" and the unread badge. */
  updateTitle(): void {
    const chatsMap = this.store.get().chats;
    if (chatsMap !== this.totalOf) {
      const hint = this.chatsHint;
      const before = this.totalOf;
      if (hint !== null && before !== null && hint.from === before && hint.to === chatsMap) {
        this.total += (chatsMap[hint.chatId]?.unread || 0) - (before[hint.chatId]?.unread || 0);
      } else {
        let total = 0;
        for (const chat of Object.values(chatsMap)) total += chat.unread || 0;
        this.total = total;
      }
      this.totalOf = chatsMap;
    }
    const total = this.total;
    const title = total > 0 ? "Vyntra (" + total + ")" : "Vyntra";
    if (this.doc === null || this.doc.title !== title) {
      chats.quietly(this, () => this.bridge.setWindowTitle(title));
    }
    if (total !== this.lastBadgeTotal) {
      this.lastBadgeTotal = total;
      chats.quietly(this, () => this.bridge.updateUnreadBadge(total));
    }
  }

  /** What to remember of a text about to be sent, for `settleUnsureSend` should its answer be lost. */
  beforeSend(chatId: number, text: string, replyTo: number | null = null): UnsureSend | null {
    return beforeSend(this.store.get(), chatId, text, replyTo);
  }

  /** The same for an upload. */
  beforeUpload(chatId: number, upload: SentUpload, replyTo: number | null): UnsureSend | null {
    return beforeSend(this.store.get(), chatId, "", replyTo, upload);
  }

  /** The message stored for a send whose answer was lost, or null when the service stored none. */
  settleUnsureSend(send: UnsureSend): Promise<Message | null> {
    return settleUnsureSend(this, send);
  }

  send(chatId: number, text: string, replyTo: number | null = null): Promise<void> {
    return chats.send(this, chatId, text, replyTo);
  }

  /** Completes with the edit `request`, or as soon as the edited text of the message is in the store. */
  untilEdited(request: Promise<unknown>, chatId: number, messageId: number, text: string): Promise<void> {
    return chats.untilEdited(this, request, chatId, messageId, text);
  }

  forward(messageId: number, chatId: number): Promise<void> {
    return chats.forward(this, messageId, chatId);
  }

  react(message: Message, emoji: string): Promise<void> {
    return chats.react(this, message, emoji);
  }

  isPinned(message: Message): boolean {
    const pins = this.store.get().pins[message.chat_id];
    return pins !== undefined && pins.some((p) => p.id === message.id);
  }

  togglePin(message: Message): Promise<void> {
    return chats.togglePin(this, message);
  }

  savedChatId(): number | null {
    const all = this.store.get().chats;
    for (const key in all) if (all[key].kind === "saved") return all[key].id;
    return null;
  }

  openDirect(userId: number): Promise<void> {
    return chats.openDirect(this, userId);
  }

  createGroup(title: string, memberIds: number[]): Promise<void> {
    return chats.createGroup(this, title, memberIds);
  }

  setDnd(on: boolean): Promise<void> {
    return chats.setDnd(this, on);
  }

  setAvatar(image: Blob | null): Promise<void> {
    return chats.setAvatar(this, image);
  }

  setChatAvatar(chatId: number, image: Blob | null): Promise<void> {
    return chats.setChatAvatar(this, chatId, image);
  }

  leaveChat(chatId: number): Promise<void> {
    return chats.leaveChat(this, chatId);
  }

  deleteGroup(chatId: number): Promise<void> {
    return chats.deleteGroup(this, chatId);
  }
}

function voiceMap(overview: CallsOverview | null | undefined): IdMap<number[]> {
  const out: IdMap<number[]> = {};
  for (const room of overview?.voice ?? []) out[room.chat_id] = room.users;
  return out;
}
