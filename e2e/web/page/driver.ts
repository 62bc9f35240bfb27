// The test page's script: the real service client, driven from the tests through `window.e2e`.
import {
  ApiClient,
  ApiError,
  RealtimeSocket,
  realtimeUrl,
  type Message,
  type RealtimeEvent,
  type SocketStatus,
  type User,
} from "../../../web/service";

export interface DriverLog {
  events: RealtimeEvent[];
  statuses: SocketStatus[];
  unauthorized: number;
  apiUnauthorized: number;
}

export type Outcome<T> = { ok: T } | { error: { status: number; code: string } };

export interface Driver {
  log: DriverLog;
  login(baseUrl: string, nick: string, password: string): Promise<Outcome<{ token: string; user: User }>>;
  connect(): void;
  stop(): void;
  send(chatId: number, text: string): Promise<Outcome<Message>>;
  uploadAndFetch(
    chatId: number,
    name: string,
    text: string,
  ): Promise<Outcome<{ message: Message; progress: number[]; back: string }>>;
  chats(): Promise<Outcome<{ id: number; kind: string; unread: number }[]>>;
  /** The signed-in client itself, for tests that call operations in the page. */
  client(): ApiClient;
  /** "ok", or the status and code of the ApiError the call failed with. */
  codeOf(run: () => Promise<unknown>): Promise<string>;
}

declare global {
  interface Window {
    e2e: Driver;
  }
}

const log: DriverLog = { events: [], statuses: [], unauthorized: 0, apiUnauthorized: 0 };
let api = new ApiClient({ baseUrl: "https://invalid.localhost" });
let socket: RealtimeSocket | null = null;

async function outcome<T>(run: () => Promise<T>): Promise<Outcome<T>> {
  try {
    return { ok: await run() };
  } catch (e) {
    if (e instanceof ApiError) return { error: { status: e.status, code: e.code } };
    throw e;
  }
}

window.e2e = {
  log,
  login(baseUrl, nick, password) {
    api = new ApiClient({ baseUrl, onUnauthorized: () => log.apiUnauthorized++ });
    return outcome(async () => {
      const result = await api.login(nick.trim(), password, "ПК (Windows)");
      api.setToken(result.token);
      return result;
    });
  },
  connect() {
    socket?.stop();
    socket = new RealtimeSocket({
      url: realtimeUrl(api.baseUrl),
      token: api.token ?? "",
      onEvent: (event) => log.events.push(event),
      onStatus: (status) => log.statuses.push(status),
      onUnauthorized: () => log.unauthorized++,
    });
    socket.start();
  },
  stop() {
    socket?.stop();
    socket = null;
  },
  send(chatId, text) {
    return outcome(() => api.send(chatId, text, null));
  },
  uploadAndFetch(chatId, name, text) {
    return outcome(async () => {
      const progress: number[] = [];
      const file = new File([text], name, { type: "text/plain" });
      const message = await api.uploadFile(chatId, file, null, false, (sent) => progress.push(sent));
      const body = JSON.parse(message.body) as { file: string };
      const back = await (await api.file(body.file)).text();
      return { message, progress, back };
    });
  },
  chats() {
    return outcome(async () => (await api.chats()).map((c) => ({ id: c.id, kind: c.kind, unread: c.unread })));
  },
  client: () => api,
  async codeOf(run) {
    try {
      await run();
      return "ok";
    } catch (e) {
      return e instanceof ApiError ? `${e.status} ${e.code}` : String(e);
    }
  },
};
