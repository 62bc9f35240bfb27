// @vitest-environment node
import { createHmac, randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { MediaAccess } from "./access";
import { loadMediaKey, signRoomToken, verifyRoomToken, type MediaKey } from "./token";

const dir = mkdtempSync(join(tmpdir(), "vyntra-media-key-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const key = loadMediaKey(dir);
const foreign: MediaKey = { id: key.id, secret: randomBytes(32) };
const now = Math.floor(Date.now() / 1000);

function part(value: unknown): string {
  return Buffer.from(JSON.stringify(value)).toString("base64url");
}

function retouched(token: string, change: (claims: Record<string, unknown>) => void): string {
  const [header, payload, signature] = token.split(".");
  const claims = JSON.parse(Buffer.from(payload, "base64url").toString()) as Record<string, unknown>;
  change(claims);
  return [header, part(claims), signature].join(".");
}

describe("room tokens", () => {
  it("keeps one key per folder, readable by its owner only", () => {
    const again = loadMediaKey(dir);
    expect([again.id, again.secret.toString("hex")]).toEqual([key.id, key.secret.toString("hex")]);
    expect(statSync(join(dir, "media-key.json")).mode & 0o077).toBe(0);
  });

  it("reads the room, the identity and the expiry of a token it signed", () => {
    const check = verifyRoomToken(
      key,
      signRoomToken(key, { room: "call-4", identity: "2", name: "bob" }, 600, now),
      now,
    );
    expect(check).toEqual({ ok: true, claims: { room: "call-4", identity: "2", name: "bob", expiresAt: now + 600 } });
  });

  const good = signRoomToken(key, { room: "call-4", identity: "2" }, 600, now);
  const cases: [string, string, RegExp][] = [
    ["no token", "", /missing/],
    ["not a JWT", "abc.def", /malformed/],
    ["an unreadable payload", `${good.split(".")[0]}.!!.x`, /malformed/],
    ["an unsigned token", `${part({ alg: "none", typ: "JWT" })}.${good.split(".")[1]}.`, /HS256/],
    ["another key's signature", signRoomToken(foreign, { room: "call-4", identity: "2" }, 600, now), /signature/],
    ["a changed room", retouched(good, (c) => ((c.video as Record<string, unknown>).room = "call-5")), /signature/],
    ["an expired token", signRoomToken(key, { room: "call-4", identity: "2" }, -1, now), /expired/],
  ];
  it.each(cases)("refuses %s", (_name, token, error) => {
    const check = verifyRoomToken(key, token, now);
    expect(check.ok).toBe(false);
    expect(check.ok ? "" : check.error).toMatch(error);
  });

  it("refuses well-signed tokens that lack a claim or were issued under another key name", () => {
    const sign = (claims: Record<string, unknown>) => {
      const body = `${part({ alg: "HS256", typ: "JWT" })}.${part(claims)}`;
      return `${body}.${createHmac("sha256", key.secret).update(body).digest("base64url")}`;
    };
    const base = { iss: key.id, sub: "2", exp: now + 60, video: { room: "call-4", roomJoin: true } };
    const table: [Record<string, unknown>, RegExp][] = [
      [{ ...base, iss: "someone-else" }, /another key/],
      [{ ...base, exp: undefined }, /no expiry/],
      [{ ...base, nbf: now + 120 }, /not valid yet/],
      [{ ...base, sub: "" }, /no identity/],
      [{ ...base, video: { room: "call-4" } }, /no room join/],
      [{ ...base, video: { roomJoin: true } }, /no room/],
    ];
    for (const [claims, error] of table) {
      const check = verifyRoomToken(key, sign(claims), now);
      expect(check.ok ? "accepted" : check.error, JSON.stringify(claims)).toMatch(error);
    }
  });
});

describe("room access", () => {
  it("admits a token only for the room and identity the service let in", () => {
    const access = new MediaAccess(key, "wss://media.localhost:7880");
    const { url, token } = access.join("call-1", "1");
    expect(url).toBe("wss://media.localhost:7880");
    expect(access.admit(token)).toMatchObject({ ok: true, claims: { room: "call-1", identity: "1" } });
    const table: [string, string][] = [
      ["another room", signRoomToken(key, { room: "call-2", identity: "1" }, 600)],
      ["another identity", signRoomToken(key, { room: "call-1", identity: "3" }, 600)],
    ];
    for (const [name, other] of table) {
      const check = access.admit(other);
      expect(check.ok ? "admitted" : check.error, name).toMatch(/was not let into room/);
    }
    expect(access.admit(token, Math.floor(Date.now() / 1000) + 7 * 3600).ok).toBe(false);
  });
});
