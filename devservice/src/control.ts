import type { IncomingMessage } from "node:http";
import { isLoopbackOrigin } from "./http/cors";
import { parseJsonObject, readBody, type JsonObject } from "./http/body";
import { badRequest, sendJson } from "./http/respond";
import { Router, type RouteContext } from "./http/router";
import type { Faults } from "./faults";
import type { Service } from "./service";
import { seedPasswordHash, type UserRec } from "./state";
import { imageInfo } from "./imagesize";

// The test control interface under /__control/, for loopback callers only.

const LOOPBACK_ADDRESSES = new Set(["127.0.0.1", "::1", "::ffff:127.0.0.1"]);

export function isControlAllowed(req: IncomingMessage): boolean {
  if (!LOOPBACK_ADDRESSES.has(req.socket.remoteAddress ?? "")) return false;
  // A page on another site must not drive the service through the user's browser.
  const origin = req.headers.origin;
  return origin === undefined || isLoopbackOrigin(origin);
}

async function body(ctx: RouteContext): Promise<JsonObject> {
  return parseJsonObject(await readBody(ctx.req, 16 * 1024 * 1024));
}

function findUser(svc: Service, value: unknown): UserRec {
  const user =
    typeof value === "number"
      ? svc.state.users.get(value)
      : typeof value === "string"
        ? svc.state.userByNick(value)
        : undefined;
  if (!user) throw badRequest("unknown_user");
  return user;
}

function optionalNumber(value: unknown): number | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isFinite(value) || value < 0) throw badRequest();
  return value;
}

export function controlRouter(svc: Service, faults: Faults): Router {
  const router = new Router();
  const ok = (ctx: RouteContext, value: unknown = { ok: true }) => sendJson(ctx.res, 200, value);

  router.add("POST", "/__control/reset", (ctx) => {
    faults.clear();
    svc.reset();
    ok(ctx);
  });

  router.add("GET", "/__control/sockets", (ctx) => {
    ok(ctx, { sockets: svc.realtime.socketCounts(), online: svc.realtime.onlineIds() });
  });

  router.add("POST", "/__control/inject", async (ctx) => {
    const b = await body(ctx);
    const user = findUser(svc, b.user);
    if (typeof b.type !== "string" || b.type === "") throw badRequest("bad_type");
    const sockets = svc.realtime.socketCounts()[String(user.id)] ?? 0;
    svc.realtime.send(user.id, b.type, b.data ?? null);
    ok(ctx, { delivered: sockets });
  });

  router.add("POST", "/__control/close", async (ctx) => {
    const b = await body(ctx);
    const user = findUser(svc, b.user);
    const code = b.code ?? 1000;
    if (typeof code !== "number" || !Number.isInteger(code) || code < 1000 || code > 4999) throw badRequest("bad_code");
    const reason = typeof b.reason === "string" ? b.reason : "";
    ok(ctx, { closed: svc.realtime.closeUser(user.id, code, reason) });
  });

  router.add("GET", "/__control/faults", (ctx) => ok(ctx, faults.list()));

  router.add("POST", "/__control/faults", async (ctx) => {
    const b = await body(ctx);
    if (typeof b.path !== "string" || !b.path.startsWith("/")) throw badRequest("bad_path");
    if (b.method !== undefined && typeof b.method !== "string") throw badRequest("bad_method");
    if (b.error !== undefined && b.error !== null && typeof b.error !== "string") throw badRequest("bad_error");
    const status = optionalNumber(b.status);
    if (status !== null && (!Number.isInteger(status) || status < 200 || status > 599)) throw badRequest("bad_status");
    const times = optionalNumber(b.times);
    const rule = faults.add({
      method: typeof b.method === "string" ? b.method.toUpperCase() : null,
      path: b.path,
      delay_ms: optionalNumber(b.delay_ms) ?? 0,
      status,
      error: typeof b.error === "string" ? b.error : b.error === null ? null : status !== null ? "injected" : null,
      drop: b.drop === true,
      drop_reply: b.drop_reply === true,
      times: times === null ? null : Math.max(1, Math.floor(times)),
    });
    ok(ctx, rule);
  });

  router.add("DELETE", "/__control/faults", (ctx) => {
    faults.clear();
    ok(ctx);
  });

  router.add("POST", "/__control/updates", async (ctx) => {
    const b = await body(ctx);
    if (b.dir !== null && typeof b.dir !== "string") throw badRequest("bad_dir");
    svc.config.updatesDir = b.dir || null;
    ok(ctx, { dir: svc.config.updatesDir });
  });

  router.add("POST", "/__control/gifs", async (ctx) => {
    const b = await body(ctx);
    if (typeof b.enabled !== "boolean") throw badRequest();
    svc.config.gifsEnabled = b.enabled;
    ok(ctx);
  });

  router.add("POST", "/__control/link-preview", async (ctx) => {
    const b = await body(ctx);
    if (typeof b.url !== "string") throw badRequest("bad_url");
    let image: { data: Buffer; mime: string } | null = null;
    if (typeof b.image_base64 === "string") {
      const data = Buffer.from(b.image_base64, "base64");
      const info = imageInfo(data);
      if (!info) throw badRequest("bad_image");
      image = { data, mime: info.mime };
    }
    svc.config.fixtures.linkPreviews.set(b.url, {
      site: typeof b.site === "string" ? b.site : "",
      title: typeof b.title === "string" ? b.title : "",
      description: typeof b.description === "string" ? b.description : "",
      image,
    });
    ok(ctx);
  });

  // Marks the files of a chat (or all files) as past their lifetime.
  router.add("POST", "/__control/expire-files", async (ctx) => {
    const b = await body(ctx);
    const chatId = optionalNumber(b.chat_id);
    let count = 0;
    for (const file of svc.state.files.values()) {
      if (file.kind !== "files" || (chatId !== null && !file.chats.has(chatId))) continue;
      file.expires_at = Date.now() - 1;
      count++;
    }
    ok(ctx, { expired: count });
  });

  // Many chats for one user, to try long chat lists: chat i (1 … count) is a direct chat with a new
  // user "Собеседник i" whose last activity is i minutes after the first one, so the newest is the
  // last, and i % 5 unread messages from that user (an activity alone when 0). Once per user until a reset.
  router.add("POST", "/__control/seed-chats", async (ctx) => {
    const b = await body(ctx);
    const user = findUser(svc, b.user);
    const count = b.count;
    if (typeof count !== "number" || !Number.isInteger(count) || count < 1 || count > 20_000)
      throw badRequest("bad_count");
    const state = svc.state;
    if (state.userByNick(`seed${user.id}_1`)) throw badRequest("already_seeded");
    const password = seedPasswordHash(svc.config.password);
    const start = Date.now() - (count + 1) * 60_000;
    const chats: { id: number; title: string; unread: number }[] = [];
    for (let i = 1; i <= count; i++) {
      const title = `Собеседник ${i}`;
      const peer = state.addUser(`seed${user.id}_${i}`, title, password);
      const at = start + i * 60_000;
      const chat = state.addChat("direct", "", [user.id, peer.id], user.id, at);
      chat.known = new Set(chat.members);
      const unread = i % 5;
      for (let k = unread; k > 0; k--)
        state.addMessage(chat, peer.id, "text", `Сообщение ${k} от ${title}`, { createdAt: at - k + 1 });
      chats.push({ id: chat.id, title, unread });
    }
    ok(ctx, { chats });
  });

  // Who is in a group's voice room (there is no media server to report it).
  router.add("POST", "/__control/voice", async (ctx) => {
    const b = await body(ctx);
    const chatId = optionalNumber(b.chat_id);
    const chat = chatId === null ? undefined : svc.state.chats.get(chatId);
    if (!chat || chat.kind !== "group" || !Array.isArray(b.users)) throw badRequest();
    const users = b.users.map((u) => findUser(svc, u).id).filter((id) => chat.members.includes(id));
    if (users.length > 0) svc.state.voice.set(chat.id, users);
    else svc.state.voice.delete(chat.id);
    svc.voiceUpdated(chat.id);
    ok(ctx, { users });
  });

  return router;
}
