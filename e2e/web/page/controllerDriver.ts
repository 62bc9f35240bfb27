// The controller test's page script: the real AppController (with the real ApiClient, RealtimeSocket,
// store and session token store) against the dev service, driven through `window.ctl`.
// Host calls that have no browser effect (notifications, attention) are recorded instead.
import { ApiError } from "../../../web/service/api";
import { RealtimeSocket } from "../../../web/service/realtime";
import { AppController } from "../../../web/state/controller/AppController";
import { sessionTokenStore } from "../../../web/state/sessionTokenStore";
import { AppStore } from "../../../web/state/store";

export interface ChatView {
  id: number;
  unread: number;
  last_read: number;
  last: number | null;
  reads: Record<string, number>;
}

export interface ControllerView {
  status: string;
  me: number | null;
  title: string;
  chats: ChatView[];
  /** Chat id to the ids of its loaded history. */
  history: Record<string, number[]>;
  /** Chat id to the user ids with a typing mark. */
  typing: Record<string, number[]>;
  currentChat: number | null;
  focused: boolean;
  bodies: Record<string, string>;
  online: number[];
  names: Record<string, string>;
  voice: Record<string, number[]>;
  pins: Record<string, number[]>;
  reactions: Record<string, Record<string, number[]>>;
  incoming: number | null;
}

export interface ControllerLog {
  events: string[];
  requests: string[];
  notifications: [string, string][];
  sounds: string[];
  sockets: number;
}

export interface ControllerDriver {
  log: ControllerLog;
  setup(baseUrl: string): void;
  login(nick: string, password: string): Promise<string>;
  view(): ControllerView;
  openChat(chatId: number | null): Promise<void>;
  markAllRead(): Promise<void>;
  send(chatId: number, text: string): Promise<number>;
  typing(chatId: number): void;
  blur(): void;
  focus(): void;
  logout(): Promise<void>;
  /** Places a direct call through the service and holds it as the call in progress (no media). */
  holdDirectCall(chatId: number): Promise<number>;
  loggedIn(): boolean;
  storedToken(): string | null;
}

declare global {
  interface Window {
    ctl: ControllerDriver;
  }
}

const log: ControllerLog = { events: [], requests: [], notifications: [], sounds: [], sockets: 0 };
let store = new AppStore();
let c: AppController | null = null;

function controller(): AppController {
  if (!c) throw new Error("setup first");
  return c;
}

window.ctl = {
  log,
  setup(baseUrl) {
    store = new AppStore();
    c = new AppController({
      store,
      api: {
        baseUrl,
        fetch: (input, init) => {
          log.requests.push(`${init?.method ?? "GET"} ${new URL(String(input)).pathname}`);
          return fetch(input, init);
        },
      },
      createSocket: (options) => {
        log.sockets++;
        return new RealtimeSocket({
          ...options,
          onEvent: (event) => {
            log.events.push(event.type);
            options.onEvent(event);
          },
        });
      },
      bridge: {
        sendNotification: (title, body) => void log.notifications.push([title, body]),
        requestAttention: () => {},
      },
      sounds: {
        playMessageSound: () => void log.sounds.push("message"),
        playMentionSound: () => void log.sounds.push("mention"),
      },
      tokenStore: sessionTokenStore,
      window,
      viewer: false,
    });
  },
  async login(nick, password) {
    try {
      await controller().tokenRead;
      await controller().login(nick, password);
      return "ok";
    } catch (e) {
      return e instanceof ApiError ? `${e.status} ${e.code}` : String(e);
    }
  },
  view() {
    const s = store.get();
    const history: Record<string, number[]> = {};
    const bodies: Record<string, string> = {};
    for (const [id, h] of Object.entries(s.messages)) {
      history[id] = h.list.map((m) => m.id);
      for (const m of h.list) bodies[m.id] = m.body;
    }
    const typing: Record<string, number[]> = {};
    for (const [id, marks] of Object.entries(s.typing)) typing[id] = Object.keys(marks).map(Number);
    return {
      status: s.status,
      me: s.me?.id ?? null,
      title: document.title,
      chats: Object.values(s.chats).map((chat) => ({
        id: chat.id,
        unread: chat.unread,
        last_read: chat.last_read,
        last: chat.last_message?.id ?? null,
        reads: chat.reads,
      })),
      history,
      typing,
      currentChat: s.currentChat,
      focused: s.focused,
      bodies,
      online: Object.values(s.users)
        .filter((u) => u.online)
        .map((u) => u.id),
      names: Object.fromEntries(Object.values(s.users).map((u) => [u.id, u.name])),
      voice: s.voice,
      pins: Object.fromEntries(Object.entries(s.pins).map(([id, list]) => [id, list.map((m) => m.id)])),
      reactions: Object.fromEntries(
        Object.values(s.messages).flatMap((h) => h.list.map((m) => [m.id, m.reactions] as const)),
      ),
      incoming: s.incoming?.call.id ?? null,
    };
  },
  openChat: (chatId) => controller().openChat(chatId),
  async markAllRead() {
    for (const chat of Object.values(store.get().chats)) await controller().markChatRead(chat.id);
  },
  async send(chatId, text) {
    await controller().send(chatId, text, null);
    return store.get().chats[chatId]?.last_message?.id ?? 0;
  },
  typing: (chatId) => controller().typing(chatId),
  blur: () => void window.dispatchEvent(new Event("blur")),
  focus: () => void window.dispatchEvent(new Event("focus")),
  logout: () => controller().logout(),
  async holdDirectCall(chatId) {
    const reply = await controller().api.call(chatId);
    const record = reply.call ?? null;
    store.set({
      call: {
        chatId,
        kind: "direct",
        call: record,
        phase: "active",
        muted: false,
        deaf: false,
        participants: [],
        startedAt: Date.now(),
        error: null,
      },
    });
    return record?.id ?? 0;
  },
  loggedIn: () => controller().loggedIn,
  storedToken: () => localStorage.getItem("vyntra.token"),
};
