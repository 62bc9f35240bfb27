import { ApiFailure, badRequest, notFound } from "../http/respond";
import { callRecord } from "../records";
import type { Service } from "../service";
import { newSecret, type CallRec } from "../state";
import type { MediaAccess } from "../media";
import { ApiRoutes, pathId, reply } from "./common";

export const RING_TIMEOUT_MS = 45_000;

type CallResult = "completed" | "missed" | "declined" | "cancelled";

// A join: the media room's address and a token for one room, the identity being the user id.
function joinInfo(media: MediaAccess, room: string, userId: number): { url: string; token: string } {
  return media.join(room, String(userId));
}

function parties(call: CallRec): number[] {
  return [call.caller_id, call.callee_id];
}

export function endCall(svc: Service, call: CallRec, result: CallResult): void {
  if (call.state === "ended") return;
  const duration = result === "completed" && call.answered_at !== null ? Date.now() - call.answered_at : 0;
  call.state = "ended";
  svc.realtime.sendMany(parties(call), "call.ended", { id: call.id });
  const chat = svc.state.chats.get(call.chat_id);
  if (!chat) return;
  const body = JSON.stringify({ result, duration_ms: duration });
  svc.postMessage(chat, svc.state.addMessage(chat, call.caller_id, "call", body));
}

/** What a party's hang-up does to the call. */
function hangUpAs(svc: Service, call: CallRec, userId: number): void {
  if (call.state === "active") endCall(svc, call, "completed");
  else if (call.state === "ringing") endCall(svc, call, call.callee_id === userId ? "declined" : "cancelled");
}

/** How long a party of a direct call may be out of its media room before the call ends. */
export const PARTY_GONE_GRACE_MS = 10_000;

/**
 * A party left the direct call's media room (or the room dropped them as gone). Unless they are
 * back when the grace period is over, the call ends as if they had hung up.
 */
export function partyLeftCallRoom(
  svc: Service,
  callId: number,
  userId: number,
  isBack: () => boolean,
): NodeJS.Timeout | null {
  const call = svc.state.calls.get(callId);
  if (!call || call.state === "ended" || !parties(call).includes(userId)) return null;
  const state = svc.state;
  const timer = setTimeout(() => {
    if (svc.state === state && !isBack()) hangUpAs(svc, call, userId);
  }, PARTY_GONE_GRACE_MS);
  timer.unref();
  return timer;
}

function partyCall(svc: Service, callId: number, userId: number): CallRec {
  const call = svc.state.calls.get(callId);
  if (!call || !parties(call).includes(userId)) throw notFound();
  return call;
}

export function registerCalls(routes: ApiRoutes, media: MediaAccess): void {
  routes.authed("POST", "/api/chats/:chat_id/call", (ctx) => {
    const svc = ctx.svc;
    const me = ctx.me.user;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), me.id);
    if (chat.kind === "group") {
      svc.leaveVoiceRooms(me.id);
      svc.state.voice.set(chat.id, [...(svc.state.voice.get(chat.id) ?? []), me.id]);
      svc.voiceUpdated(chat.id);
      reply(ctx, { join: joinInfo(media, `voice-${chat.id}`, me.id) });
      return;
    }
    if (chat.kind !== "direct") throw badRequest("not_callable");
    const calleeId = chat.members.find((id) => id !== me.id);
    if (calleeId === undefined) throw badRequest("not_callable");
    if (svc.state.currentCallOf(me.id) || svc.state.currentCallOf(calleeId)) throw new ApiFailure(409, "busy");
    svc.leaveVoiceRooms(me.id);
    const call = svc.state.addCall(chat.id, me.id, calleeId);
    if (!chat.known.has(calleeId)) svc.chatUpdated(chat, [calleeId]);
    svc.realtime.send(calleeId, "call.ring", { call: callRecord(call), from: svc.user(me) });
    const state = svc.state;
    setTimeout(() => {
      if (svc.state === state && call.state === "ringing") endCall(svc, call, "missed");
    }, RING_TIMEOUT_MS).unref();
    reply(ctx, { call: callRecord(call), join: joinInfo(media, `call-${call.id}`, me.id) });
  });

  // The echo test: both tokens join one room of the user's own; the listener hears the publisher.
  routes.authed("POST", "/api/echo-test", (ctx) => {
    const userId = ctx.me.user.id;
    const room = `echo-${userId}-${newSecret().slice(0, 12)}`;
    const publish = media.join(room, String(userId));
    const listen = media.join(room, `${userId}-listen`);
    reply(ctx, { url: publish.url, listen: listen.token, publish: publish.token });
  });

  routes.authed("GET", "/api/calls", (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const direct = svc.state.currentCallOf(meId);
    const voice: { chat_id: number; users: number[] }[] = [];
    for (const [chatId, users] of svc.state.voice) {
      if (svc.state.chats.get(chatId)?.members.includes(meId)) voice.push({ chat_id: chatId, users: [...users] });
    }
    reply(ctx, { direct: direct ? callRecord(direct) : null, voice });
  });

  routes.authed("POST", "/api/calls/:call_id/accept", (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const call = partyCall(svc, pathId(ctx, "call_id"), meId);
    if (call.callee_id !== meId) throw new ApiFailure(403, "not_callee");
    if (call.state !== "ringing") throw new ApiFailure(409, "call_ended");
    call.state = "active";
    call.answered_at = Date.now();
    svc.leaveVoiceRooms(meId);
    svc.realtime.sendMany(parties(call), "call.updated", callRecord(call));
    reply(ctx, { call: callRecord(call), join: joinInfo(media, `call-${call.id}`, meId) });
  });

  routes.authed("POST", "/api/calls/:call_id/decline", (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const call = partyCall(svc, pathId(ctx, "call_id"), meId);
    if (call.state === "ringing") endCall(svc, call, call.callee_id === meId ? "declined" : "cancelled");
    reply(ctx, {});
  });

  routes.authed("POST", "/api/calls/:call_id/hangup", (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    hangUpAs(svc, partyCall(svc, pathId(ctx, "call_id"), meId), meId);
    reply(ctx, {});
  });
}
