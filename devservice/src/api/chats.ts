import { optionalInt, requireInt } from "../http/body";
import { badRequest, forbidden, notFound } from "../http/respond";
import { pinsRecord } from "../records";
import type { Service } from "../service";
import type { ChatRec, MessageRec } from "../state";
import { ApiRoutes, cleanTitle, jsonBody, pathId, reply } from "./common";
import { dropAvatar, storeAvatar } from "./users";

export const PAGE_SIZE = 50;
const MAX_PAGE = 100;
export const MAX_TEXT = 10_000;

function requireGroup(chat: ChatRec): void {
  if (chat.kind !== "group") throw badRequest("not_group");
}

function systemMessage(svc: Service, chat: ChatRec, actor: number, event: string, userId: number): MessageRec {
  return svc.state.addMessage(chat, actor, "system", JSON.stringify({ event, user_id: userId }));
}

/** A message the reply may point to: a live one in the same chat. */
export function replyTarget(svc: Service, chat: ChatRec, value: unknown): number | null {
  const id = optionalInt(value, "bad_reply");
  if (id === null) return null;
  const target = svc.state.messages.get(id);
  if (!target || target.deleted || target.chat_id !== chat.id) throw badRequest("bad_reply");
  return id;
}

/** Takes a member out of a group, with the events every side needs. */
function removeMember(svc: Service, chat: ChatRec, actor: number, userId: number): void {
  const state = svc.state;
  chat.members = chat.members.filter((id) => id !== userId);
  chat.reads.delete(userId);
  chat.known.delete(userId);
  const room = state.voice.get(chat.id);
  if (room?.includes(userId)) {
    const rest = room.filter((id) => id !== userId);
    if (rest.length > 0) state.voice.set(chat.id, rest);
    else state.voice.delete(chat.id);
  }
  svc.realtime.send(userId, "chat.removed", { chat_id: chat.id });
  if (chat.members.length === 0) {
    state.removeChat(chat.id);
    return;
  }
  // A group whose creator left passes to the member who has been in it longest.
  if (chat.owner === userId) chat.owner = chat.members[0]!;
  svc.chatUpdated(chat);
  if (room?.includes(userId)) svc.voiceUpdated(chat.id);
  const event = actor === userId ? "left" : "removed";
  svc.postMessage(chat, systemMessage(svc, chat, actor, event, userId));
}

export function registerChats(routes: ApiRoutes): void {
  routes.authed("GET", "/api/chats", (ctx) => {
    reply(
      ctx,
      ctx.svc.visibleChats(ctx.me.user.id).map((chat) => ctx.svc.chatFor(chat, ctx.me.user.id)),
    );
  });

  routes.authed("POST", "/api/chats/direct", async (ctx) => {
    const body = await jsonBody(ctx);
    const otherId = requireInt(body.user_id);
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    if (!svc.state.users.has(otherId)) throw notFound("unknown_user");
    let chat: ChatRec | undefined;
    if (otherId === meId) {
      chat = svc.state.savedChatOf(meId) ?? svc.state.addChat("saved", "", [meId], meId);
    } else {
      chat = svc.state.directChatBetween(meId, otherId) ?? svc.state.addChat("direct", "", [meId, otherId], meId);
    }
    chat.known.add(meId);
    svc.chatUpdated(chat, [meId]);
    reply(ctx, svc.chatFor(chat, meId));
  });

  routes.authed("POST", "/api/chats/group", async (ctx) => {
    const body = await jsonBody(ctx);
    const title = cleanTitle(body.title);
    if (title === null) throw badRequest("bad_title");
    const ids = body.member_ids ?? [];
    if (!Array.isArray(ids)) throw badRequest();
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const members = [meId];
    for (const value of ids) {
      const id = requireInt(value);
      if (!svc.state.users.has(id)) throw badRequest("unknown_user");
      if (!members.includes(id)) members.push(id);
    }
    const chat = svc.state.addChat("group", title, members, meId);
    svc.chatUpdated(chat);
    reply(ctx, svc.chatFor(chat, meId));
  });

  routes.authed("PATCH", "/api/chats/:chat_id", async (ctx) => {
    const chat = ctx.svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    requireGroup(chat);
    const body = await jsonBody(ctx);
    const title = cleanTitle(body.title);
    if (title === null) throw badRequest("bad_title");
    chat.title = title;
    ctx.svc.chatUpdated(chat);
    reply(ctx, ctx.svc.chatFor(chat, ctx.me.user.id));
  });

  routes.authed("DELETE", "/api/chats/:chat_id", (ctx) => {
    const svc = ctx.svc;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    requireGroup(chat);
    if (chat.owner !== ctx.me.user.id) throw forbidden("not_owner");
    svc.toMembers(chat, "chat.removed", { chat_id: chat.id });
    svc.state.removeChat(chat.id);
    reply(ctx, {});
  });

  routes.authed("POST", "/api/chats/:chat_id/avatar", async (ctx) => {
    const chat = ctx.svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    requireGroup(chat);
    const id = await storeAvatar(ctx, ctx.me.user.id);
    dropAvatar(ctx.svc.state, chat.avatar);
    chat.avatar = id;
    ctx.svc.chatUpdated(chat);
    reply(ctx, ctx.svc.chatFor(chat, ctx.me.user.id));
  });

  routes.authed("DELETE", "/api/chats/:chat_id/avatar", (ctx) => {
    const chat = ctx.svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    requireGroup(chat);
    dropAvatar(ctx.svc.state, chat.avatar);
    chat.avatar = "";
    ctx.svc.chatUpdated(chat);
    reply(ctx, ctx.svc.chatFor(chat, ctx.me.user.id));
  });

  routes.authed("POST", "/api/chats/:chat_id/members", async (ctx) => {
    const svc = ctx.svc;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    requireGroup(chat);
    const body = await jsonBody(ctx);
    const userId = requireInt(body.user_id);
    if (!svc.state.users.has(userId)) throw notFound("unknown_user");
    if (chat.members.includes(userId)) {
      reply(ctx, {});
      return;
    }
    chat.members.push(userId);
    chat.reads.set(userId, svc.state.lastMessage(chat.id)?.id ?? 0);
    // The record goes out before the notice so that nobody counts the notice twice.
    svc.chatUpdated(chat);
    svc.postMessage(chat, systemMessage(svc, chat, ctx.me.user.id, "joined", userId));
    reply(ctx, {});
  });

  routes.authed("DELETE", "/api/chats/:chat_id/members/:user_id", (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), meId);
    requireGroup(chat);
    const userId = pathId(ctx, "user_id");
    if (!chat.members.includes(userId)) throw notFound("not_member");
    // Anyone may leave; only the owner may remove someone else.
    if (userId !== meId && chat.owner !== meId) throw forbidden("not_owner");
    removeMember(svc, chat, meId, userId);
    reply(ctx, {});
  });

  routes.authed("GET", "/api/chats/:chat_id/messages", (ctx) => {
    const chat = ctx.svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    const beforeText = ctx.url.searchParams.get("before");
    const limitText = ctx.url.searchParams.get("limit");
    const before = beforeText === null || beforeText === "" ? 0 : Number(beforeText);
    const limit = limitText === null || limitText === "" ? PAGE_SIZE : Number(limitText);
    if (!Number.isSafeInteger(before) || before < 0) throw badRequest("bad_before");
    if (!Number.isSafeInteger(limit) || limit < 1 || limit > MAX_PAGE) throw badRequest("bad_limit");
    const live = ctx.svc.state.liveMessages(chat.id);
    const older = before === 0 ? live : live.filter((m) => m.id < before);
    reply(
      ctx,
      older
        .slice(-limit)
        .reverse()
        .map((m) => ctx.svc.message(m)),
    );
  });

  routes.authed("POST", "/api/chats/:chat_id/messages", async (ctx) => {
    const svc = ctx.svc;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    const body = await jsonBody(ctx);
    if (typeof body.body !== "string" || body.body.trim() === "") throw badRequest("empty_message");
    if (body.body.length > MAX_TEXT) throw badRequest("too_long");
    const replyTo = replyTarget(svc, chat, body.reply_to);
    const message = svc.state.addMessage(chat, ctx.me.user.id, "text", body.body, { replyTo });
    svc.postMessage(chat, message);
    reply(ctx, svc.message(message));
  });

  routes.authed("POST", "/api/chats/:chat_id/read", async (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), meId);
    const body = await jsonBody(ctx);
    const messageId = requireInt(body.message_id);
    const message = svc.state.messages.get(messageId);
    if (!message || message.chat_id !== chat.id) throw badRequest("bad_message");
    // Read marks only move forward; marking an older message again changes nothing.
    if (messageId > (chat.reads.get(meId) ?? 0)) {
      chat.reads.set(meId, messageId);
      svc.realtime.sendMany(
        chat.members.filter((id) => chat.known.has(id)),
        "read",
        { chat_id: chat.id, user_id: meId, message_id: messageId },
      );
    }
    reply(ctx, {});
  });

  routes.authed("GET", "/api/chats/:chat_id/pins", (ctx) => {
    const chat = ctx.svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    reply(ctx, pinsRecord(ctx.svc.state, chat));
  });

  routes.authed("POST", "/api/chats/:chat_id/pins", async (ctx) => {
    const svc = ctx.svc;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    const body = await jsonBody(ctx);
    const messageId = requireInt(body.message_id);
    const message = svc.state.messages.get(messageId);
    if (!message || message.deleted || message.chat_id !== chat.id) throw badRequest("bad_message");
    if (!chat.pins.includes(messageId)) {
      chat.pins.push(messageId);
      pinsChanged(svc, chat);
    }
    reply(ctx, pinsRecord(svc.state, chat));
  });

  routes.authed("DELETE", "/api/chats/:chat_id/pins/:message_id", (ctx) => {
    const svc = ctx.svc;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    const messageId = pathId(ctx, "message_id");
    if (chat.pins.includes(messageId)) {
      chat.pins = chat.pins.filter((id) => id !== messageId);
      pinsChanged(svc, chat);
    }
    reply(ctx, pinsRecord(svc.state, chat));
  });
}

export function pinsChanged(svc: Service, chat: ChatRec): void {
  svc.toMembers(chat, "pins.updated", { chat_id: chat.id, pins: pinsRecord(svc.state, chat) });
}
