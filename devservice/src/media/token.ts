import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Room access tokens: HS256 JWTs in the claim layout the room client expects
// (`sub` the identity, `video.room` the room), signed with a key of the dev
// service's own that is made on first start and kept beside its certificate.

export interface MediaKey {
  /** Public name of the key, written as `iss`. */
  id: string;
  secret: Buffer;
}

export interface RoomClaims {
  room: string;
  identity: string;
  name: string;
  /** Seconds since the epoch. */
  expiresAt: number;
}

export type TokenCheck = { ok: true; claims: RoomClaims } | { ok: false; error: string };

const KEY_FILE = "media-key.json";

export function loadMediaKey(dir: string): MediaKey {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, KEY_FILE);
  if (existsSync(path)) {
    try {
      const stored = JSON.parse(readFileSync(path, "utf8")) as { id?: unknown; secret?: unknown };
      if (typeof stored.id === "string" && typeof stored.secret === "string" && stored.secret.length >= 64) {
        return { id: stored.id, secret: Buffer.from(stored.secret, "hex") };
      }
    } catch {
      // Unreadable: make a new one below.
    }
  }
  const key = { id: `dev${randomBytes(6).toString("hex")}`, secret: randomBytes(32) };
  writeFileSync(path, JSON.stringify({ id: key.id, secret: key.secret.toString("hex") }), { mode: 0o600 });
  chmodSync(path, 0o600);
  return key;
}

function base64url(data: Buffer | string): string {
  return Buffer.from(data).toString("base64url");
}

function sign(secret: Buffer, text: string): Buffer {
  return createHmac("sha256", secret).update(text).digest();
}

export function signRoomToken(
  key: MediaKey,
  grant: { room: string; identity: string; name?: string },
  ttlSeconds: number,
  nowSeconds = Math.floor(Date.now() / 1000),
): string {
  const header = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const payload = base64url(
    JSON.stringify({
      iss: key.id,
      sub: grant.identity,
      name: grant.name ?? grant.identity,
      nbf: nowSeconds - 10,
      exp: nowSeconds + ttlSeconds,
      video: { room: grant.room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: false },
    }),
  );
  return `${header}.${payload}.${base64url(sign(key.secret, `${header}.${payload}`))}`;
}

function parsePart(part: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(Buffer.from(part, "base64url").toString("utf8"));
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function verifyRoomToken(key: MediaKey, token: string, nowSeconds = Math.floor(Date.now() / 1000)): TokenCheck {
  const fail = (error: string): TokenCheck => ({ ok: false, error });
  if (!token) return fail("missing access token");
  const parts = token.split(".");
  if (parts.length !== 3 || parts.some((p) => !/^[A-Za-z0-9_-]*$/.test(p))) return fail("malformed access token");
  const header = parsePart(parts[0]);
  const payload = parsePart(parts[1]);
  if (!header || !payload) return fail("malformed access token");
  if (header.alg !== "HS256") return fail("access token must be signed with HS256");
  const given = Buffer.from(parts[2], "base64url");
  const expected = sign(key.secret, `${parts[0]}.${parts[1]}`);
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    return fail("access token signature does not match this server's key");
  }
  if (payload.iss !== key.id) return fail("access token issued for another key");
  const exp = payload.exp;
  if (typeof exp !== "number") return fail("access token has no expiry");
  if (exp <= nowSeconds) return fail("access token has expired");
  if (typeof payload.nbf === "number" && payload.nbf > nowSeconds) return fail("access token is not valid yet");
  const identity = payload.sub;
  if (typeof identity !== "string" || identity === "") return fail("access token names no identity");
  const video = payload.video as Record<string, unknown> | undefined;
  if (!video || typeof video !== "object" || video.roomJoin !== true) return fail("access token grants no room join");
  if (typeof video.room !== "string" || video.room === "") return fail("access token names no room");
  const name = typeof payload.name === "string" ? payload.name : identity;
  return { ok: true, claims: { room: video.room, identity, name, expiresAt: exp } };
}
