import { settings } from "../settings";
import type {
  CallJoin,
  CallsOverview,
  Chat,
  EchoTestInfo,
  FileId,
  FileKind,
  GifItem,
  HistoryPage,
  LinkPreview,
  LoginLink,
  LoginResult,
  Message,
  SearchHit,
  User,
  UserStatus,
} from "./types";
import { BAD, checkReply, replyChecks, type Check } from "./validate";

/** A failed service request. `status` is 0 when no HTTP reply came; the message is the code. */
export class ApiError extends Error {
  readonly status: number;
  readonly code: string;

  constructor(status: number, code: string) {
    super(code);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
  }
}

export function defaultBaseUrl(): string {
  return "https://" + settings.serviceHost;
}

export type HttpMethod = "GET" | "POST" | "PATCH" | "DELETE";

type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;
type XhrFactory = () => XMLHttpRequest;

export interface ApiClientOptions {
  /** "https://" + service host by default; no trailing slash. */
  baseUrl?: string;
  token?: string | null;
  /** A 401 answered a request sent with `token`, while a token is held. */
  onUnauthorized?: (token: string) => void;
  /** Stand-ins for the platform's fetch and XMLHttpRequest (tests, non-browser callers). */
  fetch?: FetchFn;
  xhr?: XhrFactory;
}

const cancelled = () => new ApiError(0, "cancelled");
const network = () => new ApiError(0, "network");

function parseJson(text: string): unknown {
  if (text === "") return {};
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return {};
  }
}

function errorCode(status: number, reply: unknown): string {
  if (typeof reply === "object" && reply !== null && !Array.isArray(reply)) {
    const error = (reply as Record<string, unknown>).error;
    if (error !== undefined && error !== null) return typeof error === "string" ? error : JSON.stringify(error);
  }
  return "http_" + status;
}

/** The checked reply; a reply of the wrong shape fails like an error reply, with the code "bad_reply". */
function checkedReply<T>(operation: string, check: Check<T>, status: number, reply: unknown): T {
  const value = checkReply(operation, check, reply);
  if (value === BAD) throw new ApiError(status, "bad_reply");
  return value;
}

function isOk(status: number): boolean {
  return status >= 200 && status <= 299;
}

export class ApiClient {
  readonly baseUrl: string;
  /** The session token; null or "" means none. */
  token: string | null;
  /** Called with the token the refused request was sent with; the owner compares it with the one held now. */
  onUnauthorized: (token: string) => void;
  private readonly fetchImpl: FetchFn | undefined;
  private readonly xhrImpl: XhrFactory | undefined;

  constructor(options: ApiClientOptions = {}) {
    this.baseUrl = options.baseUrl ?? defaultBaseUrl();
    this.token = options.token ?? null;
    this.onUnauthorized = options.onUnauthorized ?? (() => {});
    this.fetchImpl = options.fetch;
    this.xhrImpl = options.xhr;
  }

  setToken(token: string | null): void {
    this.token = token;
  }

  private hasToken(): boolean {
    return this.token !== null && this.token !== "";
  }

  private authHeaders(): Record<string, string> {
    return this.hasToken() ? { Authorization: "Bearer " + this.token } : {};
  }

  private fetch(url: string, init: RequestInit): Promise<Response> {
    // Looked up per call so a stubbed global is honoured; called unbound, as the platform requires.
    const f = this.fetchImpl ?? globalThis.fetch;
    return f(url, init);
  }

  /**
   * Builds the error for a non-2xx reply, signing out first on a 401 to a request sent with a token
   * (`sentWith`) while a token is held.
   */
  private failure(status: number, reply: unknown, sentWith: string | null): ApiError {
    const error = new ApiError(status, errorCode(status, reply));
    if (status === 401 && this.hasToken() && sentWith !== null && sentWith !== "") {
      try {
        this.onUnauthorized(sentWith);
      } catch (thrown) {
        // The caller must still get its ApiError; the callback's fault surfaces on its own.
        queueMicrotask(() => {
          throw thrown;
        });
      }
    }
    return error;
  }

  /** One JSON request: the body is sent as JSON, a FormData as it is; the reply is decoded as JSON. */
  async req<T>(method: HttpMethod, path: string, body?: unknown, signal?: AbortSignal): Promise<T> {
    return (await this.exchange(method, path, body, signal)).reply as T;
  }

  /** A JSON request whose reply is a record the client reads: checked before anyone sees it. */
  private async checked<T>(
    check: Check<T>,
    method: HttpMethod,
    path: string,
    body?: unknown,
    signal?: AbortSignal,
  ): Promise<T> {
    const { status, reply } = await this.exchange(method, path, body, signal);
    return checkedReply(`${method} ${path.split("?")[0]}`, check, status, reply);
  }

  private async exchange(
    method: HttpMethod,
    path: string,
    body?: unknown,
    signal?: AbortSignal,
  ): Promise<{ status: number; reply: unknown }> {
    const sentWith = this.token;
    const headers = this.authHeaders();
    let payload: BodyInit | undefined;
    if (body instanceof FormData) {
      payload = body;
    } else if (body !== undefined) {
      headers["Content-Type"] = "application/json";
      payload = JSON.stringify(body);
    }
    let text: string;
    let status: number;
    try {
      const res = await this.fetch(this.baseUrl + path, { method, headers, body: payload, signal });
      status = res.status;
      text = await res.text();
    } catch {
      throw signal?.aborted ? cancelled() : network();
    }
    const reply = parseJson(text);
    if (!isOk(status)) throw this.failure(status, reply, sentWith);
    return { status, reply };
  }

  /** Blob fetches never read an error reply and never sign out. */
  private async blob(path: string): Promise<Blob> {
    let res: Response;
    try {
      res = await this.fetch(this.baseUrl + path, { method: "GET", headers: this.authHeaders() });
    } catch {
      throw network();
    }
    if (!isOk(res.status)) {
      res.body?.cancel().catch(() => {});
      throw new ApiError(res.status, "http_" + res.status);
    }
    try {
      return await res.blob();
    } catch {
      throw network();
    }
  }

  // Session and own account.

  login(nick: string, password: string, device: string): Promise<LoginResult> {
    return this.checked(replyChecks.login, "POST", "/api/login", { nick, password, device });
  }
  loginLink(): Promise<LoginLink> {
    return this.checked(replyChecks.loginLink, "POST", "/api/login-links");
  }
  logout(): Promise<unknown> {
    return this.req("POST", "/api/logout");
  }
  changePassword(oldPassword: string, newPassword: string): Promise<unknown> {
    return this.req("POST", "/api/password", { old: oldPassword, new: newPassword });
  }
  me(): Promise<User> {
    return this.checked(replyChecks.user, "GET", "/api/me");
  }
  rename(name: string): Promise<unknown> {
    return this.req("PATCH", "/api/me", { name });
  }
  setStatus(status: UserStatus): Promise<User> {
    return this.checked(replyChecks.user, "PATCH", "/api/me", { status });
  }
  uploadAvatar(blob: Blob): Promise<User> {
    return this.checked(replyChecks.user, "POST", "/api/me/avatar", avatarForm(blob));
  }
  deleteAvatar(): Promise<User> {
    return this.checked(replyChecks.user, "DELETE", "/api/me/avatar");
  }

  // Users and chats.

  users(): Promise<User[]> {
    return this.checked(replyChecks.users, "GET", "/api/users");
  }
  chats(): Promise<Chat[]> {
    return this.checked(replyChecks.chats, "GET", "/api/chats");
  }
  openDirect(userId: number): Promise<Chat> {
    return this.checked(replyChecks.chat, "POST", "/api/chats/direct", { user_id: userId });
  }
  createGroup(title: string, memberIds: number[]): Promise<Chat> {
    return this.checked(replyChecks.chat, "POST", "/api/chats/group", { title, member_ids: memberIds });
  }
  renameChat(chatId: number, title: string): Promise<unknown> {
    return this.req("PATCH", `/api/chats/${chatId}`, { title });
  }
  deleteGroup(chatId: number): Promise<unknown> {
    return this.req("DELETE", `/api/chats/${chatId}`);
  }
  uploadChatAvatar(chatId: number, blob: Blob): Promise<Chat> {
    return this.checked(replyChecks.chat, "POST", `/api/chats/${chatId}/avatar`, avatarForm(blob));
  }
  deleteChatAvatar(chatId: number): Promise<Chat> {
    return this.checked(replyChecks.chat, "DELETE", `/api/chats/${chatId}/avatar`);
  }
  addMember(chatId: number, userId: number): Promise<unknown> {
    return this.req("POST", `/api/chats/${chatId}/members`, { user_id: userId });
  }
  removeMember(chatId: number, userId: number): Promise<unknown> {
    return this.req("DELETE", `/api/chats/${chatId}/members/${userId}`);
  }

  // Messages.

  /** Newest first; `before` 0 asks for the newest page. */
  messages(chatId: number, before = 0, limit = 50): Promise<Message[]> {
    return this.messagePage(chatId, before, limit).then((page) => page.messages);
  }
  /** `messages` with what the page held as it came, to judge whether there is more before it. */
  messagePage(chatId: number, before = 0, limit = 50): Promise<HistoryPage> {
    return this.checked(replyChecks.page, "GET", `/api/chats/${chatId}/messages?before=${before}&limit=${limit}`);
  }
  send(chatId: number, body: string, replyTo: number | null = null): Promise<Message> {
    return this.checked(replyChecks.message, "POST", `/api/chats/${chatId}/messages`, { body, reply_to: replyTo });
  }
  markRead(chatId: number, messageId: number): Promise<unknown> {
    return this.req("POST", `/api/chats/${chatId}/read`, { message_id: messageId });
  }
  edit(messageId: number, body: string): Promise<unknown> {
    return this.req("PATCH", `/api/messages/${messageId}`, { body });
  }
  remove(messageId: number): Promise<unknown> {
    return this.req("DELETE", `/api/messages/${messageId}`);
  }
  forward(messageId: number, chatId: number): Promise<Message> {
    return this.checked(replyChecks.message, "POST", `/api/messages/${messageId}/forward`, { chat_id: chatId });
  }
  react(messageId: number, emoji: string, on: boolean): Promise<unknown> {
    return this.req("POST", `/api/messages/${messageId}/reactions`, { emoji, on });
  }
  pins(chatId: number): Promise<Message[]> {
    return this.checked(replyChecks.messages, "GET", `/api/chats/${chatId}/pins`);
  }
  pin(chatId: number, messageId: number): Promise<Message[]> {
    return this.checked(replyChecks.messages, "POST", `/api/chats/${chatId}/pins`, { message_id: messageId });
  }
  unpin(chatId: number, messageId: number): Promise<Message[]> {
    return this.checked(replyChecks.messages, "DELETE", `/api/chats/${chatId}/pins/${messageId}`);
  }
  search(q: string, chatId?: number | null): Promise<SearchHit[]> {
    const query = new URLSearchParams({ q });
    if (chatId !== undefined && chatId !== null) query.append("chat_id", String(chatId));
    return this.checked(replyChecks.search, "GET", `/api/search?${query}`);
  }

  // Attachments and files.

  uploadImage(
    chatId: number,
    blob: Blob,
    filename: string,
    caption: string,
    replyTo: number | null,
    keep: boolean,
    signal?: AbortSignal,
  ): Promise<Message> {
    const form = new FormData();
    form.append("image", asFile(blob, filename));
    if (keep) form.append("keep", "1");
    if (caption !== "") form.append("caption", caption);
    if (replyTo !== null && replyTo !== undefined) form.append("reply_to", String(replyTo));
    return this.checked(replyChecks.message, "POST", `/api/chats/${chatId}/images`, form, signal);
  }

  /** Sends the file's bytes as the raw body, reporting the bytes sent so far. */
  uploadFile(
    chatId: number,
    file: Blob & { name?: string },
    replyTo: number | null,
    keep: boolean,
    onProgress?: (sent: number) => void,
    signal?: AbortSignal,
  ): Promise<Message> {
    const query = new URLSearchParams({ name: file.name || "file" });
    if (keep) query.append("keep", "1");
    if (replyTo !== null && replyTo !== undefined) query.append("reply_to", String(replyTo));
    const url = `${this.baseUrl}/api/chats/${chatId}/files?${query}`;

    return new Promise<Message>((resolve, reject) => {
      if (signal?.aborted) {
        reject(cancelled());
        return;
      }
      const xhr = this.xhrImpl ? this.xhrImpl() : new XMLHttpRequest();
      let settled = false;
      const onAbortSignal = () => xhr.abort();
      const settle = (finish: () => void) => {
        if (settled) return;
        settled = true;
        signal?.removeEventListener("abort", onAbortSignal);
        finish();
      };

      xhr.open("POST", url);
      const sentWith = this.token;
      const auth = this.authHeaders().Authorization;
      if (auth !== undefined) xhr.setRequestHeader("Authorization", auth);
      xhr.setRequestHeader("Content-Type", "application/octet-stream");
      xhr.upload.onprogress = (event) => {
        if (!settled) onProgress?.(event.loaded);
      };
      xhr.onload = () =>
        settle(() => {
          const reply = parseJson(xhr.responseText);
          if (!isOk(xhr.status)) {
            reject(this.failure(xhr.status, reply, sentWith));
            return;
          }
          try {
            resolve(checkedReply(`POST /api/chats/${chatId}/files`, replyChecks.message, xhr.status, reply));
          } catch (error) {
            reject(error);
          }
        });
      xhr.onerror = () => settle(() => reject(network()));
      xhr.ontimeout = () => settle(() => reject(network()));
      xhr.onabort = () => settle(() => reject(cancelled()));
      signal?.addEventListener("abort", onAbortSignal);
      xhr.send(file);
    });
  }

  file(id: FileId, kind: FileKind = "files"): Promise<Blob> {
    return this.blob(filePath(id, kind));
  }

  // GIFs and link previews.

  /** An empty query asks for the popular list. */
  gifs(q: string, offset = 0): Promise<GifItem[]> {
    return this.checked(replyChecks.gifs, "GET", `/api/gifs?q=${encodeURIComponent(q)}&offset=${offset}`);
  }
  sendGif(chatId: number, id: string, replyTo: number | null = null): Promise<Message> {
    return this.checked(replyChecks.message, "POST", `/api/chats/${chatId}/gifs`, { id, reply_to: replyTo });
  }
  linkPreview(url: string): Promise<LinkPreview> {
    return this.checked(replyChecks.linkPreview, "GET", `/api/link-preview?url=${encodeURIComponent(url)}`);
  }
  /** The picture of the page at `url` (the page's address, not the picture's). */
  linkPreviewImage(url: string): Promise<Blob> {
    return this.blob(`/api/link-preview/image?url=${encodeURIComponent(url)}`);
  }

  // Calls.

  echoTest(): Promise<EchoTestInfo> {
    return this.checked(replyChecks.echoTest, "POST", "/api/echo-test");
  }
  call(chatId: number): Promise<CallJoin> {
    return this.checked(replyChecks.callJoin, "POST", `/api/chats/${chatId}/call`);
  }
  calls(): Promise<CallsOverview> {
    return this.checked(replyChecks.calls, "GET", "/api/calls");
  }
  accept(callId: number): Promise<CallJoin> {
    return this.checked(replyChecks.callJoin, "POST", `/api/calls/${callId}/accept`);
  }
  decline(callId: number): Promise<unknown> {
    return this.req("POST", `/api/calls/${callId}/decline`);
  }
  hangup(callId: number): Promise<unknown> {
    return this.req("POST", `/api/calls/${callId}/hangup`);
  }
}

/** The service path of a stored file or avatar; the id is percent-encoded. */
export function filePath(id: FileId, kind: FileKind = "files"): string {
  return `/api/${kind}/${encodeURIComponent(id)}`;
}

function avatarForm(blob: Blob): FormData {
  const form = new FormData();
  form.append("image", asFile(blob, blob.type === "image/gif" ? "avatar.gif" : "avatar.webp"));
  return form;
}

/** The same bytes under the given part file name (what append's file-name argument does, made explicit). */
function asFile(blob: Blob, name: string): File {
  return new File([blob], name, { type: blob.type });
}
