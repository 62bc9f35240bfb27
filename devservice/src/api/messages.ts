import { requireBool, requireInt } from "../http/body";
import { badRequest, forbidden } from "../http/respond";
import { reactionsRecord } from "../records";
import type { Service } from "../service";
import type { MessageRec } from "../state";
import { ApiRoutes, jsonBody, pathId, reply } from "./common";
import { MAX_TEXT, pinsChanged } from "./chats";

const DELETABLE = new Set(["text", "image", "file", "gif"]);
const FORWARDABLE = DELETABLE;

/** Deleting the message that brought a file removes the file from every chat it was forwarded to. */
function releaseFile(svc: Service, message: MessageRec): void {
  const media = message.media;
  if (!media) return;
  const state = svc.state;
  const file = state.files.get(media.file);
  if (!file) return;
  const users = [...state.messages.values()].filter((m) => !m.deleted && m.media?.file === file.id);
  if (file.originMessage === message.id) {
    file.removed = true;
    file.data = Buffer.alloc(0);
    for (const other of users) svc.messageUpdated(other);
    return;
  }
  if (!users.some((m) => m.chat_id === message.chat_id)) file.chats.delete(message.chat_id);
}

export function registerMessages(routes: ApiRoutes): void {
  routes.authed("PATCH", "/api/messages/:message_id", async (ctx) => {
    const svc = ctx.svc;
    const { message } = svc.memberMessage(pathId(ctx, "message_id"), ctx.me.user.id);
    if (message.sender_id !== ctx.me.user.id) throw forbidden("not_sender");
    if (message.kind !== "text") throw badRequest("not_editable");
    const body = await jsonBody(ctx);
    if (typeof body.body !== "string" || body.body.trim() === "") throw badRequest("empty_message");
    if (body.body.length > MAX_TEXT) throw badRequest("too_long");
    message.body = body.body;
    message.edited_at = Date.now();
    svc.messageUpdated(message);
    reply(ctx, svc.message(message));
  });

  routes.authed("DELETE", "/api/messages/:message_id", (ctx) => {
    const svc = ctx.svc;
    const { message, chat } = svc.memberMessage(pathId(ctx, "message_id"), ctx.me.user.id);
    if (message.sender_id !== ctx.me.user.id) throw forbidden("not_sender");
    if (!DELETABLE.has(message.kind)) throw forbidden("not_deletable");
    message.deleted = true;
    message.reactions.clear();
    svc.messageUpdated(message);
    if (chat.pins.includes(message.id)) {
      chat.pins = chat.pins.filter((id) => id !== message.id);
      pinsChanged(svc, chat);
    }
    releaseFile(svc, message);
    reply(ctx, {});
  });

  routes.authed("POST", "/api/messages/:message_id/forward", async (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const { message } = svc.memberMessage(pathId(ctx, "message_id"), meId);
    const body = await jsonBody(ctx);
    const target = svc.memberChat(requireInt(body.chat_id), meId);
    if (!FORWARDABLE.has(message.kind)) throw badRequest("not_forwardable");
    const file = message.media ? svc.state.files.get(message.media.file) : undefined;
    if (message.media && (!file || file.removed || svc.state.fileExpired(file))) throw badRequest("file_gone");
    const copy = svc.state.addMessage(target, meId, message.kind, message.body, {
      media: message.media ? { ...message.media } : undefined,
      fwdFrom: message.fwd_from ?? message.sender_id,
    });
    file?.chats.add(target.id);
    svc.postMessage(target, copy);
    reply(ctx, svc.message(copy));
  });

  routes.authed("POST", "/api/messages/:message_id/reactions", async (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const { message, chat } = svc.memberMessage(pathId(ctx, "message_id"), meId);
    const body = await jsonBody(ctx);
    const on = requireBool(body.on);
    if (typeof body.emoji !== "string" || body.emoji.trim() === "" || body.emoji.length > 32) {
      throw badRequest("bad_emoji");
    }
    const users = message.reactions.get(body.emoji) ?? [];
    const has = users.includes(meId);
    if (on !== has) {
      const next = on ? [...users, meId] : users.filter((id) => id !== meId);
      if (next.length > 0) message.reactions.set(body.emoji, next);
      else message.reactions.delete(body.emoji);
      svc.toMembers(chat, "message.reactions", {
        chat_id: chat.id,
        message_id: message.id,
        reactions: reactionsRecord(message),
      });
    }
    reply(ctx, { reactions: reactionsRecord(message) });
  });
}
