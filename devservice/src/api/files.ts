import { extname } from "node:path";
import { decimal, parseMultipart, readBody } from "../http/body";
import { ApiFailure, badRequest, notFound, sendBytes } from "../http/respond";
import { imageInfo } from "../imagesize";
import { FILE_LIFETIME_MS } from "../state";
import { ApiRoutes, pathId, reply } from "./common";
import { MAX_TEXT, replyTarget } from "./chats";

export const IMAGE_LIMIT = 10 * 1024 * 1024;
const IMAGE_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp"]);

const MIME_BY_EXTENSION: Record<string, string> = {
  ".txt": "text/plain",
  ".pdf": "application/pdf",
  ".zip": "application/zip",
  ".gz": "application/gzip",
  ".json": "application/json",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".mp3": "audio/mpeg",
  ".ogg": "audio/ogg",
  ".mp4": "video/mp4",
  ".webm": "video/webm",
  ".doc": "application/msword",
  ".docx": "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  ".xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
};

function cleanFileName(name: string | null): string {
  // Control characters and path separators have no place in a display name.
  const cleaned = (name ?? "")
    // eslint-disable-next-line no-control-regex -- a stored name loses its control characters
    .replace(/[\u0000-\u001f\u007f/\\]/g, "")
    .trim()
    .slice(0, 255);
  return cleaned || "file";
}

function expiry(keep: boolean): number | null {
  return keep ? null : Date.now() + FILE_LIFETIME_MS;
}

export function registerFiles(routes: ApiRoutes, fileLimit: number): void {
  routes.authed("POST", "/api/chats/:chat_id/images", async (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), meId);
    const raw = await readBody(ctx.req, IMAGE_LIMIT + 256 * 1024);
    const form = await parseMultipart(raw, ctx.req.headers["content-type"]);
    const part = form.files.get("image");
    if (!part) throw badRequest("missing_image");
    if (part.data.length > IMAGE_LIMIT) throw new ApiFailure(413, "too_large");
    const info = imageInfo(part.data);
    if (!info || !IMAGE_TYPES.has(info.mime)) throw badRequest("bad_image");
    const caption = form.fields.get("caption") ?? "";
    if (caption.length > MAX_TEXT) throw badRequest("too_long");
    const replyText = form.fields.get("reply_to");
    const replyTo = replyTarget(svc, chat, replyText === undefined ? null : decimal(replyText, "bad_reply"));
    const file = svc.state.addFile({
      kind: "files",
      data: part.data,
      mime: info.mime,
      name: cleanFileName(part.name || "image"),
      uploader: meId,
      chats: new Set([chat.id]),
      originMessage: null,
      expires_at: expiry(form.fields.get("keep") === "1"),
      removed: false,
    });
    const message = svc.state.addMessage(chat, meId, "image", "", {
      media: { file: file.id, caption, w: info.w, h: info.h },
      replyTo,
    });
    file.originMessage = message.id;
    svc.postMessage(chat, message);
    reply(ctx, svc.message(message));
  });

  routes.authed("POST", "/api/chats/:chat_id/files", async (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), meId);
    const query = ctx.url.searchParams;
    const replyText = query.get("reply_to");
    const replyTo = replyTarget(svc, chat, replyText === null ? null : decimal(replyText, "bad_reply"));
    const data = await readBody(ctx.req, fileLimit);
    const name = cleanFileName(query.get("name"));
    const mime = MIME_BY_EXTENSION[extname(name).toLowerCase()] ?? "application/octet-stream";
    const file = svc.state.addFile({
      kind: "files",
      data,
      mime,
      name,
      uploader: meId,
      chats: new Set([chat.id]),
      originMessage: null,
      expires_at: expiry(query.get("keep") === "1"),
      removed: false,
    });
    const message = svc.state.addMessage(chat, meId, "file", "", {
      media: { file: file.id, name, size: data.length, mime },
      replyTo,
    });
    file.originMessage = message.id;
    svc.postMessage(chat, message);
    reply(ctx, svc.message(message));
  });

  routes.authed("GET", "/api/files/:file_id", (ctx) => {
    const svc = ctx.svc;
    const file = svc.state.files.get(ctx.params.file_id ?? "");
    const meId = ctx.me.user.id;
    const allowed =
      file?.kind === "files" && [...file.chats].some((chatId) => svc.state.chats.get(chatId)?.members.includes(meId));
    if (!file || !allowed) throw notFound();
    if (file.removed) throw new ApiFailure(410, "file_removed");
    if (svc.state.fileExpired(file)) throw new ApiFailure(410, "file_expired");
    sendBytes(ctx.res, file.data, file.mime, {
      "Content-Disposition": `attachment; filename*=UTF-8''${encodeURIComponent(file.name)}`,
    });
  });

  routes.authed("GET", "/api/avatars/:file_id", (ctx) => {
    const file = ctx.svc.state.files.get(ctx.params.file_id ?? "");
    if (!file || file.kind !== "avatars") throw notFound();
    sendBytes(ctx.res, file.data, file.mime);
  });
}
