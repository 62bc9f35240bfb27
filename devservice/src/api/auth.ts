import { ApiFailure, badRequest } from "../http/respond";
import { hashPassword, LOGIN_LINK_LIFETIME_MS, newSecret, passwordMatches, tokenDigest } from "../state";
import { ApiRoutes, jsonBody, reply } from "./common";

const ATTEMPT_WINDOW_MS = 10 * 60 * 1000;
const MAX_FAILED_ATTEMPTS = 5;
const MIN_PASSWORD_LENGTH = 8;

export function registerAuth(routes: ApiRoutes): void {
  routes.open("POST", "/api/login", async (ctx) => {
    const body = await jsonBody(ctx);
    const { nick, password, device } = body;
    if (typeof nick !== "string" || typeof password !== "string") throw badRequest();
    if (device !== undefined && typeof device !== "string") throw badRequest();
    const state = ctx.svc.state;
    const key = nick.trim().toLowerCase();
    const now = Date.now();
    const recent = (state.failedLogins.get(key) ?? []).filter((t) => now - t < ATTEMPT_WINDOW_MS);
    if (recent.length >= MAX_FAILED_ATTEMPTS) throw new ApiFailure(429, "too_many_attempts");
    const user = state.userByNick(nick.trim());
    if (!user || !passwordMatches(user, password)) {
      state.failedLogins.set(key, [...recent, now]);
      throw new ApiFailure(401, "bad_credentials");
    }
    state.failedLogins.delete(key);
    const token = state.addSession(user.id, (device ?? "").slice(0, 100));
    reply(ctx, { token, user: ctx.svc.user(user) });
  });

  // A one-time link for signing in on a phone.
  routes.authed("POST", "/api/login-links", (ctx) => {
    const code = newSecret();
    const expiresAt = Date.now() + LOGIN_LINK_LIFETIME_MS;
    ctx.svc.state.loginLinks.set(tokenDigest(code), { userId: ctx.me.user.id, expires_at: expiresAt });
    reply(ctx, { url: `${ctx.svc.config.baseUrl()}/login-link/${code}`, expires_at: expiresAt });
  });

  // What the phone application calls with the scanned link's code.
  routes.open("POST", "/api/login-links/redeem", async (ctx) => {
    const body = await jsonBody(ctx);
    if (typeof body.code !== "string") throw badRequest();
    const state = ctx.svc.state;
    const key = tokenDigest(body.code);
    const link = state.loginLinks.get(key);
    state.loginLinks.delete(key);
    const user = link && link.expires_at > Date.now() ? state.users.get(link.userId) : undefined;
    if (!user) throw new ApiFailure(401, "bad_link");
    const device = typeof body.device === "string" ? body.device.slice(0, 100) : "";
    reply(ctx, { token: state.addSession(user.id, device), user: ctx.svc.user(user) });
  });

  routes.authed("POST", "/api/logout", (ctx) => {
    const state = ctx.svc.state;
    for (const [key, session] of state.sessions) if (session.id === ctx.me.session.id) state.sessions.delete(key);
    const sessionId = ctx.me.session.id;
    // The client stops its socket itself after this reply; a socket left open is closed shortly after.
    // A reset meanwhile has closed every socket already, and its new sessions count from 1 again:
    // the same number may then belong to a session that has only just begun.
    ctx.res.once("finish", () => {
      setTimeout(() => {
        if (ctx.svc.state === state) ctx.svc.realtime.closeSession(sessionId, 4001, "unauthorized");
      }, 250).unref();
    });
    reply(ctx, {});
  });

  routes.authed("POST", "/api/password", async (ctx) => {
    const body = await jsonBody(ctx);
    const { old: oldPassword, new: newPassword } = body;
    if (typeof oldPassword !== "string" || typeof newPassword !== "string") throw badRequest();
    // Not 401: that status would end the caller's own session.
    if (!passwordMatches(ctx.me.user, oldPassword)) throw new ApiFailure(403, "bad_credentials");
    if (newPassword.length < MIN_PASSWORD_LENGTH) throw badRequest("weak_password");
    if (newPassword.length > 1024) throw badRequest();
    const { salt, hash } = hashPassword(newPassword);
    ctx.me.user.salt = salt;
    ctx.me.user.passwordHash = hash;
    const state = ctx.svc.state;
    for (const [key, session] of state.sessions) {
      if (session.userId === ctx.me.user.id && session.id !== ctx.me.session.id) {
        state.sessions.delete(key);
        ctx.svc.realtime.closeSession(session.id, 4001, "unauthorized");
      }
    }
    reply(ctx, {});
  });
}
