// What AppController is built from. Everything has a default for the page (instance.ts);
// tests pass stand-ins.
import type { ApiClientOptions } from "../../service/api";
import type { ApiClient } from "../../service/api";
import type { RealtimeSocketOptions } from "../../service/realtime";
import type { ClientFrame } from "../../service/types";
import type { AppStore } from "../store";
import type { SessionTokenStore } from "../sessionTokenStore";
import type { CallController } from "../../calls/CallController";

/** The part of RealtimeSocket the controller uses. */
export interface SocketHandle {
  start(): void;
  stop(): void;
  send(frame: ClientFrame): void;
}

export type SocketFactory = (options: RealtimeSocketOptions) => SocketHandle;

/** The message and mention sounds (web/calls/sounds.ts). */
export interface MessageSounds {
  playMessageSound(): void;
  playMentionSound(): void;
}

/** The host functions the controller calls: window title, attention, notifications, unread badge. */
export interface BridgeFunctions {
  setWindowTitle(title: string): Promise<void> | void;
  requestAttention(): Promise<void> | void;
  sendNotification(title: string, body: string): Promise<void> | void;
  updateUnreadBadge(count: number): Promise<void> | void;
}

export interface Clock {
  now(): number;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface AppControllerDeps {
  store: AppStore;
  /** Options of the page's ApiClient (baseUrl, fetch and xhr stand-ins); `onUnauthorized` is the controller's. */
  api?: Omit<ApiClientOptions, "onUnauthorized" | "token">;
  /** Builds the realtime socket; RealtimeSocket by default. `url` is derived from the api's baseUrl. */
  createSocket?: SocketFactory;
  /** Builds the call controller given the api and the store; CallController by default. */
  createCalls?: (api: ApiClient, store: AppStore) => CallController;
  bridge?: Partial<BridgeFunctions>;
  sounds?: MessageSounds;
  clock?: Partial<Clock>;
  tokenStore?: SessionTokenStore;
  /** Remembers an emoji as recently used (the emoji recents); nothing by default. */
  rememberEmoji?: (emoji: string) => void;
  /** Window for focus and blur listeners; the page's window by default, null for none. */
  window?: Pick<EventTarget, "addEventListener" | "removeEventListener"> | null;
  /** The page is an image viewer window (no title, no badge); read from the address by default. */
  viewer?: boolean;
  /** The document whose title is compared; the page's document by default. */
  document?: { title: string } | null;
  /** Console warning sink ("refresh failed" etc.). */
  warn?: (message: string, error: unknown) => void;
  /** Read the session token at construction (default true). */
  readToken?: boolean;
}
