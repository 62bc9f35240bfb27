import { parseMultipart, readBody } from "../http/body";
import { ApiFailure, badRequest } from "../http/respond";
import { imageInfo } from "../imagesize";
import type { Service } from "../service";
import type { State } from "../state";
import { ApiRoutes, jsonBody, reply, type ApiRoute } from "./common";

export const AVATAR_LIMIT = 5 * 1024 * 1024;
const AVATAR_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp"]);

/** Reads the `image` part of an avatar upload and stores it; returns the new file id. */
export async function storeAvatar(ctx: ApiRoute, uploader: number): Promise<string> {
  const raw = await readBody(ctx.req, AVATAR_LIMIT + 64 * 1024);
  const form = await parseMultipart(raw, ctx.req.headers["content-type"]);
  const part = form.files.get("image");
  if (!part) throw badRequest("missing_image");
  if (part.data.length > AVATAR_LIMIT) throw new ApiFailure(413, "too_large");
  const info = imageInfo(part.data);
  if (!info || !AVATAR_TYPES.has(info.mime)) throw badRequest("bad_image");
  const file = ctx.svc.state.addFile({
    kind: "avatars",
    data: part.data,
    mime: info.mime,
    name: part.name || "avatar",
    uploader,
    chats: new Set(),
    originMessage: null,
    expires_at: null,
    removed: false,
  });
  return file.id;
}

export function dropAvatar(state: State, id: string): void {
  if (id) state.files.delete(id);
}

function usersList(svc: Service): Record<string, unknown>[] {
  return [...svc.state.users.values()].map((u) => svc.user(u));
}

export function registerUsers(routes: ApiRoutes): void {
  routes.authed("GET", "/api/users", (ctx) => reply(ctx, usersList(ctx.svc)));

  routes.authed("GET", "/api/me", (ctx) => reply(ctx, ctx.svc.user(ctx.me.user)));

  routes.authed("PATCH", "/api/me", async (ctx) => {
    const body = await jsonBody(ctx);
    const user = ctx.me.user;
    if (body.name === undefined && body.status === undefined) throw badRequest();
    let name = user.name;
    let status = user.status;
    if (body.name !== undefined) {
      if (typeof body.name !== "string" || body.name.trim().length > 64) throw badRequest("bad_name");
      name = body.name.trim();
    }
    if (body.status !== undefined) {
      if (body.status !== "dnd" && body.status !== "") throw badRequest("bad_status");
      status = body.status;
    }
    user.name = name;
    user.status = status;
    ctx.svc.userUpdated(user);
    reply(ctx, ctx.svc.user(user));
  });

  routes.authed("POST", "/api/me/avatar", async (ctx) => {
    const id = await storeAvatar(ctx, ctx.me.user.id);
    dropAvatar(ctx.svc.state, ctx.me.user.avatar);
    ctx.me.user.avatar = id;
    ctx.svc.userUpdated(ctx.me.user);
    reply(ctx, ctx.svc.user(ctx.me.user));
  });

  routes.authed("DELETE", "/api/me/avatar", (ctx) => {
    dropAvatar(ctx.svc.state, ctx.me.user.avatar);
    ctx.me.user.avatar = "";
    ctx.svc.userUpdated(ctx.me.user);
    reply(ctx, ctx.svc.user(ctx.me.user));
  });
}
