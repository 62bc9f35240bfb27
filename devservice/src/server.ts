import { createServer } from "node:https";
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";
import { ensureCertificates } from "./cert";
import { controlRouter, isControlAllowed } from "./control";
import { Faults, type FaultRule } from "./faults";
import { loadFixtures } from "./fixtures";
import { applyCors } from "./http/cors";
import { ApiFailure, sendBytes, sendError, sendJson } from "./http/respond";
import { Router } from "./http/router";
import { Service } from "./service";
import { readUpdateFile } from "./updates";
import { ApiRoutes } from "./api/common";
import { registerAuth } from "./api/auth";
import { registerUsers } from "./api/users";
import { registerChats } from "./api/chats";
import { registerMessages } from "./api/messages";
import { registerFiles } from "./api/files";
import { registerExtras } from "./api/extras";
import { partyLeftCallRoom, registerCalls } from "./api/calls";
import { startMediaRoom, type MediaAccess } from "./media";
import { StateStore } from "./store";
import { listen } from "./http/listen";

const here = dirname(fileURLToPath(import.meta.url));
export const REPO_ROOT = resolve(here, "..", "..");

export interface DevServiceOptions {
  /** 0 picks a free port. */
  port?: number;
  /** Where the CA and the leaf certificate live; made on first start. */
  certDir?: string;
  password?: string;
  updatesDir?: string | null;
  fixturesDir?: string;
  /** Largest accepted file upload in bytes. */
  fileLimit?: number;
  gifsEnabled?: boolean;
  /** The media room's address in replies; its port is where the room listens unless `mediaPort` says otherwise. */
  mediaUrl?: string;
  /** The media room's port; 0 picks a free one (the default when `mediaUrl` is not given). */
  mediaPort?: number;
  gifDomain?: string;
  /** Where the service keeps its data across restarts; without it, every start begins from the seed. */
  stateDir?: string;
  log?: (line: string) => void;
}

export interface DevService {
  url: string;
  port: number;
  /** The CA certificate (PEM) that signed the service's certificate. */
  ca: string;
  caPath: string;
  service: Service;
  faults: Faults;
  /** The media room: its address and who may enter which room. */
  media: MediaAccess;
  /** For tests: cuts a room participant's network off for a while (see MediaServer.cutOff). */
  cutOffMedia(identity: string, ms: number): void;
  close(): Promise<void>;
}

function delay(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

export async function startDevService(options: DevServiceOptions = {}): Promise<DevService> {
  const log = options.log ?? (() => {});
  const certDir = options.certDir ?? join(REPO_ROOT, ".devservice");
  const gifDomain = options.gifDomain ?? "gifs.localhost";
  const mediaName = options.mediaUrl ? new URL(options.mediaUrl).hostname : "media.localhost";
  const certs = await ensureCertificates(certDir, [gifDomain, mediaName]);
  const media = await startMediaRoom({
    keyDir: certDir,
    tls: { key: certs.key, cert: certs.cert },
    url: options.mediaUrl,
    port: options.mediaPort,
    log,
  });
  let baseUrl = "";
  const store = options.stateDir ? new StateStore(options.stateDir, log) : null;
  const service = new Service(
    {
      password: options.password ?? "demo",
      baseUrl: () => baseUrl,
      mediaUrl: media.url,
      gifDomain,
      gifsEnabled: options.gifsEnabled ?? true,
      fixtures: loadFixtures(options.fixturesDir ?? join(REPO_ROOT, "devservice", "fixtures")),
      updatesDir: options.updatesDir ?? null,
    },
    store?.load() ?? null,
  );
  store?.start(() => service.state);
  // Leaving a group's media room leaves its voice room: the client tells the service nothing else.
  // A party gone from a direct call's room for longer than the grace period ends the call.
  const awayFromCall = new Map<string, NodeJS.Timeout>();
  media.server.rooms.onLeave = (room, identity) => {
    const chat = /^voice-(\d+)$/.exec(room);
    if (chat && /^\d+$/.test(identity)) service.leaveVoiceRoom(Number(chat[1]), Number(identity));
    const call = /^call-(\d+)$/.exec(room);
    if (call && /^\d+$/.test(identity)) {
      const key = `${room}/${identity}`;
      clearTimeout(awayFromCall.get(key));
      const isBack = () =>
        [...(media.server.rooms.find(room)?.participants.values() ?? [])].some((p) => p.identity === identity);
      const timer = partyLeftCallRoom(service, Number(call[1]), Number(identity), () => {
        awayFromCall.delete(key);
        return isBack();
      });
      if (timer) awayFromCall.set(key, timer);
    }
  };
  const faults = new Faults();
  const api = new Router();
  const routes = new ApiRoutes(api, service);
  registerAuth(routes);
  registerUsers(routes);
  registerChats(routes);
  registerMessages(routes);
  registerFiles(routes, options.fileLimit ?? 100 * 1024 * 1024);
  registerExtras(routes);
  registerCalls(routes, media.access);
  const control = controlRouter(service, faults);

  async function applyFault(rule: FaultRule | null, res: ServerResponse): Promise<boolean> {
    if (!rule) return false;
    if (rule.delay_ms > 0) await delay(rule.delay_ms);
    if (rule.drop) {
      res.socket?.destroy();
      return true;
    }
    if (rule.drop_reply) {
      // The route runs and keeps what it did; its reply breaks off after the first line. (A
      // connection that closes before any byte of the reply makes Chromium send the request again
      // by itself, which would hide what the client does.)
      const lose = () => {
        const socket = res.socket;
        if (socket && !socket.destroyed) socket.end("HTTP/1.1 200 OK\r\n");
        return res;
      };
      res.writeHead = lose;
      res.write = (() => lose() !== null) as typeof res.write;
      res.end = lose as typeof res.end;
      return false;
    }
    if (rule.status !== null) {
      sendError(res, rule.status, rule.error);
      return true;
    }
    return false;
  }

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "https://localhost");
    const method = req.method ?? "GET";
    res.setHeader("X-Content-Type-Options", "nosniff");

    if (url.pathname.startsWith("/__control/")) {
      if (!isControlAllowed(req)) {
        sendError(res, 403, "forbidden");
        return;
      }
      const found = control.match(method, url.pathname);
      if (found === null || found === "method") {
        sendError(res, found === null ? 404 : 405, found === null ? "not_found" : "method_not_allowed");
        return;
      }
      await found.handler({ req, res, url, params: found.params });
      return;
    }

    if (applyCors(req, res)) return;
    if (await applyFault(faults.take(method, url.pathname), res)) return;

    if ((method === "GET" || method === "HEAD") && url.pathname.startsWith("/updates/")) {
      const file = await readUpdateFile(service.config.updatesDir, decodeURIComponent(url.pathname.slice(9)));
      if (!file) sendError(res, 404, "not_found");
      else sendBytes(res, file.data, file.mime, { "Cache-Control": "no-store" });
      return;
    }

    const found = api.match(method === "HEAD" ? "GET" : method, url.pathname);
    if (found === null || found === "method") {
      sendError(res, found === null ? 404 : 405, found === null ? "not_found" : "method_not_allowed");
      return;
    }
    await found.handler({ req, res, url, params: found.params });
  }

  const onRequest = (req: IncomingMessage, res: ServerResponse) => {
    handle(req, res).catch((e: unknown) => {
      if (res.headersSent) {
        res.destroy();
        return;
      }
      if (e instanceof ApiFailure) {
        sendJson(res, e.status, { error: e.code });
        return;
      }
      if (e instanceof URIError) {
        sendJson(res, 400, { error: "bad_request" });
        return;
      }
      log(`internal error on ${req.method} ${req.url}: ${e instanceof Error ? (e.stack ?? e.message) : String(e)}`);
      sendJson(res, 500, { error: "internal" });
    });
  };

  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  wss.on("connection", (ws) => service.realtime.attach(ws));
  const onUpgrade = (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    socket.on("error", () => socket.destroy());
    const url = new URL(req.url ?? "/", "https://localhost");
    if (url.pathname !== "/api/ws") {
      socket.destroy();
      return;
    }
    const rule = faults.take("GET", url.pathname);
    const proceed = async () => {
      if (rule) {
        if (rule.delay_ms > 0) await delay(rule.delay_ms);
        if (rule.drop) {
          socket.destroy();
          return;
        }
        if (rule.status !== null) {
          socket.end(`HTTP/1.1 ${rule.status} Fault\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
          return;
        }
      }
      wss.handleUpgrade(req, socket, head, (ws) => wss.emit("connection", ws, req));
    };
    void proceed();
  };

  const tls = { key: certs.key, cert: certs.cert };
  const primary = createServer(tls, onRequest);
  primary.on("upgrade", onUpgrade);
  const port = await listen(primary, options.port ?? 8443, "127.0.0.1");
  // The same port on the IPv6 loopback, since "localhost" may resolve to either.
  const secondary = createServer(tls, onRequest);
  secondary.on("upgrade", onUpgrade);
  const servers = [primary];
  try {
    await listen(secondary, port, "::1");
    servers.push(secondary);
  } catch {
    // No IPv6 loopback on this machine.
  }
  baseUrl = `https://localhost:${port}`;
  log(`dev service on ${baseUrl} (CA: ${certs.caPath}); media room on ${media.url}`);

  return {
    url: baseUrl,
    port,
    ca: certs.ca,
    caPath: certs.caPath,
    service,
    faults,
    media: media.access,
    cutOffMedia: (identity, ms) => media.server.cutOff(identity, ms),
    async close() {
      store?.stop(service.state);
      service.realtime.stop();
      await media.server.close();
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
