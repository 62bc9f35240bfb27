import { randomBytes } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { AccessToken, TokenVerifier } from "livekit-server-sdk";

// Room access tokens, made and checked by the room server SDK (HS256 JWTs:
// `sub` the identity, `video` the room grant), signed with a key of the dev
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

// The SDK takes the secret as text, but hands it on unchanged to the JWT
// library, which signs with a key of raw bytes as well: our key is 32 random
// bytes, not a text.
function secretOf(key: MediaKey): string {
  return key.secret as unknown as string;
}

export function signRoomToken(
  key: MediaKey,
  grant: { room: string; identity: string; name?: string },
  ttlSeconds: number,
  nowSeconds = Math.floor(Date.now() / 1000),
): string {
  // The token's time of issue is the clock's; the lifetime is counted from
  // `nowSeconds`. Written as a time span so that a lifetime of 0 stays 0.
  const ttl = nowSeconds + ttlSeconds - Math.floor(Date.now() / 1000);
  const token = new AccessToken(key.id, secretOf(key), {
    identity: grant.identity,
    name: grant.name ?? grant.identity,
    ttl: `${ttl}s`,
  });
  token.addGrant({ room: grant.room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: false });
  return token.toJwt();
}

// The JWT library's refusals, in our words.
function refusal(error: unknown): string {
  const name = error instanceof Error ? error.name : "";
  const message = error instanceof Error ? error.message : String(error);
  if (name === "TokenExpiredError") return "access token has expired";
  if (name === "NotBeforeError") return "access token is not valid yet";
  if (message === "invalid signature") return "access token signature does not match this server's key";
  if (message === "jwt signature is required" || message === "invalid algorithm") {
    return "access token must be signed with HS256";
  }
  if (message.startsWith("jwt issuer invalid")) return "access token issued for another key";
  if (message === "jwt malformed" || message === "invalid token") return "malformed access token";
  return `access token refused: ${message}`;
}

interface VerifiedClaims {
  sub?: unknown;
  exp?: unknown;
  name?: unknown;
  video?: unknown;
}

export function verifyRoomToken(key: MediaKey, token: string, nowSeconds = Math.floor(Date.now() / 1000)): TokenCheck {
  const fail = (error: string): TokenCheck => ({ ok: false, error });
  if (!token) return fail("missing access token");
  let payload: VerifiedClaims;
  try {
    payload = new TokenVerifier(key.id, secretOf(key)).verify(token);
  } catch (error) {
    return fail(refusal(error));
  }
  // The signature, the issuer and the clock are checked; what a room join
  // needs besides is ours to check.
  const exp = payload.exp;
  if (typeof exp !== "number") return fail("access token has no expiry");
  if (exp <= nowSeconds) return fail("access token has expired");
  const identity = payload.sub;
  if (typeof identity !== "string" || identity === "") return fail("access token names no identity");
  const video = payload.video as Record<string, unknown> | undefined;
  if (!video || typeof video !== "object" || video.roomJoin !== true) return fail("access token grants no room join");
  if (typeof video.room !== "string" || video.room === "") return fail("access token names no room");
  const name = typeof payload.name === "string" ? payload.name : identity;
  return { ok: true, claims: { room: video.room, identity, name, expiresAt: exp } };
}
