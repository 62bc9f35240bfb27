import { createServer } from "node:https";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import type { JoinRequest } from "@livekit/protocol";
import type { MediaAccess } from "./access";
import { readJoinRequest } from "./joinRequest";
import { Participant } from "./participant";
import { Rooms } from "./room";
import type { RoomClaims } from "./token";
import { listen } from "../http/listen";

// The development media room server. It serves the room client's signalling on both of its
// paths: one peer connection per participant carrying both directions (`/rtc/v1`, the client's
// first choice, its first offer inside the join request) and two of them (`/rtc`).

export interface MediaServerOptions {
  port: number;
  tls: { key: string; cert: string };
  access: MediaAccess;
  log?: (line: string) => void;
}

export interface MediaServer {
  port: number;
  rooms: Rooms;
  /**
   * For tests: the identity's network is gone for `ms` milliseconds. Its signalling sockets drop
   * at once and every connection it tries meanwhile is refused.
   */
  cutOff(identity: string, ms: number): void;
  close(): Promise<void>;
}

const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Content-Type": "text/plain; charset=utf-8",
  "Cache-Control": "no-store",
};

function answer(res: ServerResponse, status: number, text: string): void {
  res.writeHead(status, CORS).end(text);
}

function refuseUpgrade(socket: Duplex, status: number, text: string): void {
  const reason = status === 401 ? "Unauthorized" : status === 404 ? "Not Found" : "Bad Request";
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n` +
      `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`,
  );
}

export async function startMediaServer(options: MediaServerOptions): Promise<MediaServer> {
  const log = options.log ?? (() => {});
  const rooms = new Rooms();
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  const cutOffUntil = new Map<string, number>();

  // What a connection asks for: the claims and, on the single-connection path, its join request;
  // else the status and reason to refuse it with.
  function check(url: URL): { claims: RoomClaims; join: JoinRequest | null } | { status: number; error: string } {
    const single = url.pathname === "/rtc/v1" || url.pathname === "/rtc/v1/validate";
    if (!single && url.pathname !== "/rtc" && url.pathname !== "/rtc/validate") {
      return { status: 404, error: "not found" };
    }
    if (url.searchParams.get("reconnect") === "1")
      return { status: 400, error: "session resume is not supported; join again" };
    const admitted = options.access.admit(url.searchParams.get("access_token") ?? "");
    if (!admitted.ok) return { status: 401, error: admitted.error };
    let join: JoinRequest | null = null;
    if (url.pathname === "/rtc/v1") {
      join = readJoinRequest(url.searchParams.get("join_request"));
      if (join === null) return { status: 400, error: "unreadable join request" };
      if (join.reconnect) return { status: 400, error: "session resume is not supported; join again" };
    }
    // Cut off: the connection goes unanswered, as over a network that is down.
    if ((cutOffUntil.get(admitted.claims.identity) ?? 0) > Date.now()) return { status: 0, error: "unreachable" };
    return { claims: admitted.claims, join };
  }

  const onRequest = (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? "/", "https://media.localhost");
    if (req.method === "OPTIONS") {
      res.writeHead(204, { ...CORS, "Access-Control-Allow-Methods": "GET", "Access-Control-Allow-Headers": "*" }).end();
      return;
    }
    if (req.method !== "GET" || !url.pathname.endsWith("/validate")) {
      answer(res, 404, "not found");
      return;
    }
    const result = check(url);
    if ("error" in result && result.status === 0) res.socket?.destroy();
    else if ("error" in result) answer(res, result.status, result.error);
    else answer(res, 200, "success");
  };

  const onUpgrade = (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on("error", () => socket.destroy());
    const url = new URL(req.url ?? "/", "https://media.localhost");
    const result = check(url);
    if ("error" in result && result.status === 0) {
      socket.destroy();
      return;
    }
    if ("error" in result || url.pathname.endsWith("/validate")) {
      const refusal = "error" in result ? result : { status: 404, error: "not found" };
      if (refusal.status === 401) log(`media: refused a join: ${refusal.error}`);
      refuseUpgrade(socket, refusal.status, refusal.error);
      return;
    }
    const { claims, join } = result;
    wss.handleUpgrade(req, socket, head, (ws: WebSocket) => {
      const room = rooms.get(claims.room);
      const firstOffer = join === null ? null : (join.publisherOffer ?? null);
      const participant = new Participant(room, claims.identity, claims.name, ws, log, {
        singleConnection: join !== null,
        firstOffer,
      });
      participant.start();
    });
  };

  const primary = createServer(options.tls, onRequest);
  primary.on("upgrade", onUpgrade);
  const port = await listen(primary, options.port, "127.0.0.1");
  const servers = [primary];
  const secondary = createServer(options.tls, onRequest);
  secondary.on("upgrade", onUpgrade);
  try {
    await listen(secondary, port, "::1");
    servers.push(secondary);
  } catch {
    // No IPv6 loopback on this machine.
  }

  return {
    port,
    rooms,
    cutOff(identity, ms) {
      cutOffUntil.set(identity, Date.now() + ms);
      for (const room of rooms.list()) {
        for (const p of room.participants.values()) if (p.identity === identity) p.dropSignal();
      }
    },
    async close() {
      rooms.closeAll();
      wss.close();
      await Promise.all(
        servers.map(
          (s) =>
            new Promise<void>((r) => {
              s.close(() => r());
              s.closeAllConnections();
            }),
        ),
      );
    },
  };
}
