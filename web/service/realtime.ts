import { defaultBaseUrl } from "./api";
import type { ClientFrame, RealtimeEvent } from "./types";
import { checkFrame } from "./validate";

export type SocketStatus = "connecting" | "online" | "offline";

/**
 * The part of a WebSocket this class uses. The browser's WebSocket and the
 * `ws` package's both fit; handlers are assigned, never read back.
 */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: never) => void) | null;
  onmessage: ((event: never) => void) | null;
  onclose: ((event: never) => void) | null;
  onerror: ((event: never) => void) | null;
}

export type SocketConstructor = new (url: string) => SocketLike;

type OnlineSource = Pick<EventTarget, "addEventListener" | "removeEventListener">;

export interface RealtimeSocketOptions {
  /** baseUrl with "http" replaced by "ws", followed by "/api/ws", by default. */
  url?: string;
  token: string;
  onEvent: (frame: RealtimeEvent) => void;
  onStatus: (status: SocketStatus) => void;
  /** The service closed with 4001 "unauthorized": the token is no longer valid. */
  onUnauthorized?: () => void;
  WebSocketImpl?: SocketConstructor;
  /** Uniform in [0, 1); Math.random by default. */
  random?: () => number;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  /** Source of the "online" event; the window by default. */
  onlineSource?: OnlineSource | null;
}

const OPEN = 1;
const UNAUTHORIZED_CODE = 4001;
const UNAUTHORIZED_REASON = "unauthorized";

export function realtimeUrl(baseUrl: string = defaultBaseUrl()): string {
  return baseUrl.replace(/^http/, "ws") + "/api/ws";
}

/** Wait before reconnection number `attempt` (0 first), with r uniform in [0, 1). */
export function reconnectDelay(attempt: number, r: number): number {
  return Math.min(30_000, 1_000 * 2 ** attempt) * (0.7 + 0.6 * r);
}

function decodeFrame(data: unknown): { type: string; data?: unknown } | null {
  if (typeof data !== "string") return null;
  let frame: unknown;
  try {
    frame = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof frame !== "object" || frame === null || Array.isArray(frame)) return null;
  if (typeof (frame as { type?: unknown }).type !== "string") return null;
  return frame as { type: string; data?: unknown };
}

function defaultOnlineSource(): OnlineSource | null {
  return typeof window !== "undefined" ? window : null;
}

/** The service's push connection: authenticates, reports its status and reconnects with back-off. */
export class RealtimeSocket {
  readonly token: string;
  readonly url: string;
  private readonly onEvent: (frame: RealtimeEvent) => void;
  private readonly onStatus: (status: SocketStatus) => void;
  private readonly onUnauthorized: () => void;
  private readonly WebSocketImpl: SocketConstructor | undefined;
  private readonly random: () => number;
  private readonly setTimer: (callback: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;
  private readonly onlineSource: OnlineSource | null;

  private ws: SocketLike | null = null;
  private attempt = 0;
  private timer: unknown = null;
  private stopped = false;
  private listening = false;

  constructor(options: RealtimeSocketOptions) {
    this.token = options.token;
    this.url = options.url ?? realtimeUrl();
    this.onEvent = options.onEvent;
    this.onStatus = options.onStatus;
    this.onUnauthorized = options.onUnauthorized ?? (() => {});
    this.WebSocketImpl = options.WebSocketImpl;
    this.random = options.random ?? Math.random;
    this.setTimer = options.setTimer ?? ((callback, ms) => setTimeout(callback, ms));
    this.clearTimer = options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
    this.onlineSource = options.onlineSource === undefined ? defaultOnlineSource() : options.onlineSource;
  }

  start(): void {
    this.stopped = false;
    this.connect();
    this.listen(true);
  }

  /** Ends the connection for good; reports nothing, and the close that follows is ignored. */
  stop(): void {
    this.stopped = true;
    this.listen(false);
    this.cancelTimer();
    const ws = this.ws;
    this.ws = null;
    if (ws) closeQuietly(ws);
  }

  /** Sends the frame when the connection is open; otherwise drops it. */
  send(frame: ClientFrame): void {
    const ws = this.ws;
    if (ws && ws.readyState === OPEN) ws.send(JSON.stringify(frame));
  }

  /** Reconnects at once, with the back-off reset, unless a connection is open. */
  private readonly kick = (): void => {
    if (this.ws && this.ws.readyState === OPEN) return;
    this.cancelTimer();
    this.attempt = 0;
    this.connect();
  };

  private listen(on: boolean): void {
    const source = this.onlineSource;
    if (!source || on === this.listening) return;
    this.listening = on;
    if (on) source.addEventListener("online", this.kick);
    else source.removeEventListener("online", this.kick);
  }

  private cancelTimer(): void {
    if (this.timer !== null) {
      this.clearTimer(this.timer);
      this.timer = null;
    }
  }

  private connect(): void {
    if (this.stopped) return;
    const previous = this.ws;
    this.ws = null;
    if (previous) closeQuietly(previous);
    this.onStatus("connecting");

    let ws: SocketLike;
    try {
      const Impl = this.WebSocketImpl ?? globalThis.WebSocket;
      if (!Impl) throw new Error("no WebSocket");
      ws = new Impl(this.url);
    } catch {
      // A socket that cannot even be built takes the road of a lost connection.
      this.onStatus("offline");
      this.scheduleReconnect();
      return;
    }
    this.ws = ws;

    ws.onopen = () => {
      if (this.ws !== ws) return;
      ws.send(JSON.stringify({ type: "auth", token: this.token } satisfies ClientFrame));
    };
    ws.onmessage = (event: { data: unknown }) => {
      if (this.ws !== ws) return;
      const frame = decodeFrame(event.data);
      if (!frame) return;
      if (frame.type === "ready") {
        this.attempt = 0;
        this.onStatus("online");
      }
      // A frame whose record has the wrong shape never reaches the store.
      const checked = checkFrame(frame);
      if (checked) this.onEvent(checked);
    };
    ws.onclose = (event: { code: number; reason: string }) => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.onStatus("offline");
      if (event.code === UNAUTHORIZED_CODE && event.reason === UNAUTHORIZED_REASON) {
        // The token is dead: neither the timer nor a later "online" event may reconnect.
        this.stopped = true;
        this.listen(false);
        this.onUnauthorized();
        return;
      }
      if (this.stopped) return;
      this.scheduleReconnect();
    };
    ws.onerror = () => {
      // Always followed by a close event, which does the work.
    };
  }

  private scheduleReconnect(): void {
    this.cancelTimer();
    const delay = reconnectDelay(this.attempt, this.random());
    this.attempt += 1;
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.connect();
    }, delay);
  }
}

function closeQuietly(ws: SocketLike): void {
  try {
    ws.close();
  } catch {
    // Closing a socket that never opened may throw in some implementations.
  }
}
