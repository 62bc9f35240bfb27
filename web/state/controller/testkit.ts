// Test support for the controller's tests: a scripted service behind the real ApiClient, a fake
// socket, recording host functions and sounds, a memory token store, and record builders.
import { vi } from "vitest";
import type { CallController } from "../../calls/CallController";
import type { RealtimeSocketOptions } from "../../service/realtime";
import type { Chat, ClientFrame, Message, RealtimeEvent, User } from "../../service/types";
import type { SessionTokenStore } from "../sessionTokenStore";
import { AppStore } from "../store";
import { AppController } from "./AppController";
import type { AppControllerDeps, SocketHandle } from "./deps";

export const BASE = "https://svc.test";

export interface Reply {
  status: number;
  body: unknown;
}
export interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
  token: string | null;
}
type Handler = (req: Request, params: string[]) => unknown;

export function reply(status: number, body: unknown = {}): Reply {
  return { status, body };
}
function isReply(value: unknown): value is Reply {
  return (
    typeof value === "object" &&
    value !== null &&
    "status" in value &&
    "body" in value &&
    Object.keys(value).length === 2
  );
}

/** A scripted service: routes "METHOD /api/path/:id" to handlers; unrouted requests answer 404. */
export function fakeService() {
  const requests: Request[] = [];
  const routes: { method: string; pattern: RegExp; handler: Handler }[] = [];
  const on = (route: string, handler: unknown) => {
    const [method, path] = route.split(" ");
    const pattern = new RegExp("^" + path.replace(/:[a-z_]+/g, "([^/]+)") + "$");
    // Later routes win, so a test can override a default.
    routes.unshift({ method, pattern, handler: typeof handler === "function" ? (handler as Handler) : () => handler });
  };
  const fetch = vi.fn(async (input: string, init?: RequestInit): Promise<Response> => {
    const url = new URL(input);
    const headers = (init?.headers ?? {}) as Record<string, string>;
    const auth = headers.Authorization;
    const req: Request = {
      method: init?.method ?? "GET",
      path: url.pathname,
      query: url.searchParams,
      body: typeof init?.body === "string" ? JSON.parse(init.body) : init?.body,
      token: auth?.startsWith("Bearer ") ? auth.slice(7) : null,
    };
    requests.push(req);
    for (const route of routes) {
      if (route.method !== req.method) continue;
      const match = route.pattern.exec(req.path);
      if (!match) continue;
      let result = await route.handler(req, match.slice(1));
      if (!isReply(result)) result = reply(200, result ?? {});
      const r = result as Reply;
      return new Response(JSON.stringify(r.body), {
        status: r.status,
        headers: { "Content-Type": "application/json" },
      });
    }
    return new Response(JSON.stringify({ error: "not_found" }), { status: 404 });
  });
  const paths = (method?: string) =>
    requests.filter((r) => !method || r.method === method).map((r) => `${r.method} ${r.path}`);
  return { fetch, on, requests, paths };
}

export { deferred } from "../../../testkit/async";

export class FakeSocket implements SocketHandle {
  started = 0;
  stopped = 0;
  sent: ClientFrame[] = [];
  constructor(readonly options: RealtimeSocketOptions) {}
  start() {
    this.started++;
    this.options.onStatus("connecting");
  }
  stop() {
    this.stopped++;
  }
  send(frame: ClientFrame) {
    this.sent.push(frame);
  }
  emit(event: RealtimeEvent | { type: string; data: unknown }) {
    this.options.onEvent(event as RealtimeEvent);
  }
  closeUnauthorized() {
    this.options.onUnauthorized?.();
  }
}

export function memoryTokenStore(initial: string | null = null) {
  let token = initial;
  const log: string[] = [];
  const store: SessionTokenStore & { log: string[]; value: () => string | null } = {
    log,
    value: () => token,
    read: vi.fn(async () => {
      log.push("read");
      return token;
    }),
    write: vi.fn(async (t: string) => {
      log.push("write " + t);
      token = t;
    }),
    remove: vi.fn(async () => {
      log.push("remove");
      token = null;
    }),
  };
  return store;
}

export function fakeCalls() {
  return {
    onRing: vi.fn(),
    onUpdated: vi.fn(),
    onEnded: vi.fn(),
    shutdown: vi.fn(async () => {}),
  };
}

export interface Built {
  c: AppController;
  store: AppStore;
  svc: ReturnType<typeof fakeService>;
  sockets: FakeSocket[];
  socket: () => FakeSocket;
  bridge: {
    setWindowTitle: ReturnType<typeof vi.fn>;
    requestAttention: ReturnType<typeof vi.fn>;
    sendNotification: ReturnType<typeof vi.fn>;
    updateUnreadBadge: ReturnType<typeof vi.fn>;
  };
  sounds: { playMessageSound: ReturnType<typeof vi.fn>; playMentionSound: ReturnType<typeof vi.fn> };
  calls: ReturnType<typeof fakeCalls>;
  tokens: ReturnType<typeof memoryTokenStore>;
  win: EventTarget;
  doc: { title: string };
  warn: ReturnType<typeof vi.fn>;
  rememberEmoji: ReturnType<typeof vi.fn>;
}

/** A controller over a fresh store, with every dependency replaced. */
export function build(options: { token?: string | null; deps?: Partial<AppControllerDeps> } = {}): Built {
  const store = options.deps?.store ?? new AppStore();
  const svc = fakeService();
  const sockets: FakeSocket[] = [];
  const doc = { title: "" };
  const bridge = {
    setWindowTitle: vi.fn((title: string) => {
      doc.title = title;
    }),
    requestAttention: vi.fn(),
    sendNotification: vi.fn(),
    updateUnreadBadge: vi.fn(),
  };
  const sounds = { playMessageSound: vi.fn(), playMentionSound: vi.fn() };
  const calls = fakeCalls();
  const tokens = memoryTokenStore(options.token ?? null);
  const win = new EventTarget();
  const warn = vi.fn();
  const rememberEmoji = vi.fn();
  const c = new AppController({
    store,
    api: { baseUrl: BASE, fetch: svc.fetch as unknown as typeof fetch },
    createSocket: (o) => {
      const s = new FakeSocket(o);
      sockets.push(s);
      return s;
    },
    createCalls: () => calls as unknown as CallController,
    bridge,
    sounds,
    tokenStore: tokens,
    window: win,
    viewer: false,
    document: doc,
    warn,
    rememberEmoji,
    ...options.deps,
  });
  const socket = () => {
    const last = sockets[sockets.length - 1];
    if (!last) throw new Error("no socket");
    return last;
  };
  return { c, store, svc, sockets, socket, bridge, sounds, calls, tokens, win, doc, warn, rememberEmoji };
}

/** Lets every pending promise callback run (several rounds: fetch, text, handlers). */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((r) => setTimeout(r, 0));
}

/** Microtask-only settling, usable with fake timers. */
export async function flush(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

// Records.

export function user(id: number, nick = "u" + id, extra: Partial<User> = {}): User {
  return { id, nick, name: "", status: "", online: false, avatar: "", ...extra };
}

export function msg(
  id: number,
  chatId: number,
  senderId: number,
  body = "m" + id,
  extra: Partial<Message> = {},
): Message {
  return {
    id,
    chat_id: chatId,
    sender_id: senderId,
    kind: "text",
    body,
    created_at: id * 1000,
    deleted: false,
    reply_to: null,
    reactions: {},
    ...extra,
  };
}

export function chat(id: number, extra: Partial<Chat> = {}): Chat {
  return {
    id,
    kind: "direct",
    title: "",
    members: [1, 2],
    owner: 1,
    avatar: "",
    created_at: 0,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
    ...extra,
  };
}

/** Newest-first page of messages ids from `from` down to `to` (inclusive). */
export function page(chatId: number, from: number, to: number, senderId = 2): Message[] {
  const out: Message[] = [];
  for (let id = from; id >= to; id--) out.push(msg(id, chatId, senderId));
  return out;
}
