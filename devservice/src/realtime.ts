import type { WebSocket } from "ws";
import type { State } from "./state";
import { userRecord } from "./records";

interface Client {
  ws: WebSocket;
  userId: number;
  sessionId: number;
  alive: boolean;
}

export interface RealtimeHooks {
  state: () => State;
  /** A client frame of type "typing" from a signed-in user. */
  onTyping: (userId: number, chatId: number) => void;
}

const AUTH_TIMEOUT_MS = 10_000;
const PING_INTERVAL_MS = 30_000;

// The realtime socket: an "auth" frame first, then server events in envelopes {type, data}.
export class Realtime {
  private clients = new Map<number, Set<Client>>();
  private pending = new Set<WebSocket>();
  private pinger: NodeJS.Timeout;

  constructor(private hooks: RealtimeHooks) {
    this.pinger = setInterval(() => this.ping(), PING_INTERVAL_MS);
    this.pinger.unref();
  }

  attach(ws: WebSocket): void {
    // Protocol errors (oversized or malformed frames) end that connection only.
    ws.on("error", () => ws.terminate());
    this.pending.add(ws);
    const timer = setTimeout(() => ws.close(4000, "auth timeout"), AUTH_TIMEOUT_MS);
    ws.once("close", () => {
      clearTimeout(timer);
      this.pending.delete(ws);
    });
    ws.once("message", (raw, isBinary) => {
      clearTimeout(timer);
      this.pending.delete(ws);
      if (ws.readyState !== ws.OPEN) return;
      const frame = isBinary ? null : parseFrame((raw as Buffer).toString());
      const token = frame && frame.type === "auth" && typeof frame.token === "string" ? frame.token : "";
      const session = this.hooks.state().sessionByToken(token);
      if (!session) {
        ws.close(4001, "unauthorized");
        return;
      }
      this.admit(ws, session.userId, session.id);
    });
  }

  private admit(ws: WebSocket, userId: number, sessionId: number): void {
    const state = this.hooks.state();
    const user = state.users.get(userId);
    if (!user) {
      ws.close(4001, "unauthorized");
      return;
    }
    const client: Client = { ws, userId, sessionId, alive: true };
    const wasOnline = this.isOnline(userId);
    let set = this.clients.get(userId);
    if (!set) {
      set = new Set();
      this.clients.set(userId, set);
    }
    set.add(client);
    ws.on("pong", () => {
      client.alive = true;
    });
    ws.on("message", (raw, isBinary) => {
      if (isBinary) return;
      const frame = parseFrame((raw as Buffer).toString());
      if (frame?.type === "typing" && typeof frame.chat_id === "number") this.hooks.onTyping(userId, frame.chat_id);
    });
    ws.on("close", () => this.drop(client));
    this.sendTo(client, "ready", { user: userRecord(user, true), online: this.onlineIds() });
    if (!wasOnline) this.broadcastExcept(userId, "presence", { user_id: userId, online: true });
  }

  private drop(client: Client): void {
    const set = this.clients.get(client.userId);
    if (!set?.delete(client)) return;
    if (set.size === 0) {
      this.clients.delete(client.userId);
      this.broadcastExcept(client.userId, "presence", { user_id: client.userId, online: false });
    }
  }

  private ping(): void {
    for (const set of this.clients.values()) {
      for (const client of set) {
        if (!client.alive) {
          client.ws.terminate();
          continue;
        }
        client.alive = false;
        client.ws.ping();
      }
    }
  }

  isOnline(userId: number): boolean {
    return (this.clients.get(userId)?.size ?? 0) > 0;
  }

  onlineIds(): number[] {
    return [...this.clients.keys()].sort((a, b) => a - b);
  }

  socketCounts(): Record<string, number> {
    const out: Record<string, number> = {};
    for (const [id, set] of this.clients) out[String(id)] = set.size;
    return out;
  }

  private sendTo(client: Client, type: string, data: unknown): void {
    if (client.ws.readyState === client.ws.OPEN) client.ws.send(JSON.stringify({ type, data }));
  }

  /** Sends to every socket of the user; `data` may be computed per user. */
  send(userId: number, type: string, data: unknown): void {
    for (const client of this.clients.get(userId) ?? []) this.sendTo(client, type, data);
  }

  sendMany(userIds: Iterable<number>, type: string, data: unknown /* or a function of the user id */): void {
    for (const userId of new Set(userIds)) {
      if (!this.isOnline(userId)) continue;
      this.send(userId, type, typeof data === "function" ? (data as (id: number) => unknown)(userId) : data);
    }
  }

  broadcast(type: string, data: unknown): void {
    for (const userId of this.clients.keys()) this.send(userId, type, data);
  }

  private broadcastExcept(exceptUserId: number, type: string, data: unknown): void {
    for (const userId of [...this.clients.keys()]) if (userId !== exceptUserId) this.send(userId, type, data);
  }

  /** Closes the user's sockets; 1006 (which no close frame may carry) drops the connection without one. */
  closeUser(userId: number, code: number, reason: string): number {
    const clients = [...(this.clients.get(userId) ?? [])];
    for (const client of clients) closeSocket(client.ws, code, reason);
    return clients.length;
  }

  closeSession(sessionId: number, code: number, reason: string): void {
    for (const set of this.clients.values()) {
      for (const client of [...set]) if (client.sessionId === sessionId) closeSocket(client.ws, code, reason);
    }
  }

  closeAll(code: number, reason: string): void {
    for (const ws of [...this.pending]) closeSocket(ws, code, reason);
    for (const set of this.clients.values()) for (const client of [...set]) closeSocket(client.ws, code, reason);
  }

  stop(): void {
    clearInterval(this.pinger);
    for (const ws of this.pending) ws.terminate();
    for (const set of this.clients.values()) for (const client of set) client.ws.terminate();
  }
}

function closeSocket(ws: WebSocket, code: number, reason: string): void {
  const sendable =
    code === 1000 ||
    (code >= 3000 && code <= 4999) ||
    (code >= 1001 && code <= 1014 && code !== 1004 && code !== 1005 && code !== 1006);
  if (sendable) ws.close(code, reason);
  else ws.terminate();
}

function parseFrame(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
