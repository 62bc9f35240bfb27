import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { startDevService, type DevService, type DevServiceOptions } from "../src/server";

// An in-process dev service on a free port, with small HTTPS and socket clients that trust its CA.

export interface Reply<T = Record<string, unknown>> {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  raw: Buffer;
  /** The decoded body ({} when empty or not JSON), typed as the caller expects it. */
  json: T;
}

export interface Frame {
  type: string;
  data: unknown;
}

export interface UserJson {
  id: number;
  nick: string;
  name: string;
  avatar: string;
  status: string;
  online: boolean;
}

export interface MessageJson {
  id: number;
  chat_id: number;
  sender_id: number;
  kind: string;
  body: string;
  created_at: number;
  edited_at?: number;
  deleted: boolean;
  reply_to: number | null;
  fwd_from?: number;
  reactions: Record<string, number[]>;
}

export interface ChatJson {
  id: number;
  kind: string;
  title: string;
  members: number[];
  owner: number;
  avatar: string;
  last_message: MessageJson | null;
  last_read: number;
  unread: number;
  reads: Record<string, number>;
}

export interface ErrorJson {
  error?: string;
}

export interface CallOptions {
  token?: string;
  body?: unknown;
  raw?: Buffer | string;
  headers?: Record<string, string>;
}

export class TestSocket {
  readonly frames: Frame[] = [];
  readonly closed: Promise<{ code: number; reason: string }>;
  private waiters: { test: (f: Frame) => boolean; resolve: (f: Frame) => void }[] = [];
  private seen = 0;

  constructor(readonly ws: WebSocket) {
    ws.on("message", (raw) => {
      const frame = JSON.parse((raw as Buffer).toString()) as Frame;
      this.frames.push(frame);
      this.waiters = this.waiters.filter((w) => {
        if (!w.test(frame)) return true;
        w.resolve(frame);
        return false;
      });
    });
    this.closed = new Promise((resolve) =>
      ws.on("close", (code, reason) => resolve({ code, reason: reason.toString() })),
    );
  }

  send(frame: unknown): void {
    this.ws.send(JSON.stringify(frame));
  }

  /** The next frame of that type (after the ones already taken) that passes the test. */
  next<T = Record<string, unknown>>(
    type: string,
    test: (data: T) => boolean = () => true,
    timeoutMs = 2000,
  ): Promise<T> {
    const match = (f: Frame) => f.type === type && test(f.data as T);
    const start = this.seen;
    const index = this.frames.findIndex((f, i) => i >= start && match(f));
    if (index >= 0) {
      this.seen = index + 1;
      return Promise.resolve(this.frames[index].data as T);
    }
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${type} frame within ${timeoutMs} ms`)), timeoutMs);
      this.waiters.push({
        test: match,
        resolve: (f) => {
          clearTimeout(timer);
          this.seen = this.frames.indexOf(f) + 1;
          resolve(f.data as T);
        },
      });
    });
  }

  types(): string[] {
    return this.frames.map((f) => f.type);
  }

  close(): void {
    this.ws.close();
  }
}

export class TestService {
  private sockets: TestSocket[] = [];

  private constructor(readonly dev: DevService) {}

  static async start(options: DevServiceOptions = {}): Promise<TestService> {
    const dev = await startDevService({
      port: 0,
      certDir: join(tmpdir(), "vyntra-devservice-test-certs"),
      ...options,
    });
    return new TestService(dev);
  }

  /** Sends a text message as `token`'s user; fails unless the service accepts it. */
  async say(token: string, chatId: number, text: string, replyTo: number | null = null): Promise<MessageJson> {
    const reply = await this.call<MessageJson>("POST", `/api/chats/${chatId}/messages`, {
      token,
      body: { body: text, reply_to: replyTo },
    });
    if (reply.status !== 200) throw new Error(`sending a message failed with status ${reply.status}`);
    return reply.json;
  }

  call<T = Record<string, unknown>>(method: string, path: string, options: CallOptions = {}): Promise<Reply<T>> {
    const headers: Record<string, string> = { ...options.headers };
    if (options.token) headers.Authorization = `Bearer ${options.token}`;
    let payload: Buffer | undefined;
    if (options.raw !== undefined) payload = Buffer.from(options.raw);
    else if (options.body !== undefined) {
      payload = Buffer.from(JSON.stringify(options.body));
      headers["Content-Type"] ??= "application/json";
    }
    return new Promise((resolve, reject) => {
      const req = request(`${this.dev.url}${path}`, { method, headers, ca: this.dev.ca }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () => {
          const raw = Buffer.concat(chunks);
          let json: unknown = {};
          try {
            json = raw.length > 0 ? JSON.parse(raw.toString()) : {};
          } catch {
            json = {};
          }
          resolve({ status: res.statusCode ?? 0, headers: res.headers, raw, json: json as T });
        });
      });
      req.on("error", reject);
      req.end(payload);
    });
  }

  async login(nick: string, password = "demo"): Promise<string> {
    const reply = await this.call<{ token: string }>("POST", "/api/login", {
      body: { nick, password, device: "test" },
    });
    if (reply.status !== 200) throw new Error(`login ${nick}: ${reply.status} ${reply.raw.toString()}`);
    return reply.json.token;
  }

  /** Opens the socket and sends the auth frame; waits for "ready" unless told not to. */
  async socket(token: string, waitReady = true): Promise<TestSocket> {
    const ws = new WebSocket(`${this.dev.url.replace("https", "wss")}/api/ws`, { ca: this.dev.ca });
    const socket = new TestSocket(ws);
    this.sockets.push(socket);
    await new Promise<void>((resolve, reject) => {
      ws.once("open", () => resolve());
      ws.once("error", reject);
    });
    socket.send({ type: "auth", token });
    if (waitReady) await socket.next("ready");
    return socket;
  }

  /** Logs the user in and opens a ready socket. */
  async session(nick: string): Promise<{ token: string; socket: TestSocket; id: number }> {
    const token = await this.login(nick);
    const socket = await this.socket(token);
    const ready = socket.frames[0].data as { user: { id: number } };
    return { token, socket, id: ready.user.id };
  }

  async close(): Promise<void> {
    for (const s of this.sockets) s.ws.terminate();
    await this.dev.close();
  }
}

export function delay(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}
