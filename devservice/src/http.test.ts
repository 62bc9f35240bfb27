// @vitest-environment node
import { mkdtempSync, mkdirSync, writeFileSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { version as packageVersion } from "../../package.json";
import { TestService, type ChatJson, type ErrorJson } from "../test/harness";

let t: TestService;
let alice: string;
beforeAll(async () => {
  t = await TestService.start();
});
afterAll(() => t.close());
beforeEach(async () => {
  await t.call("POST", "/__control/reset");
  alice = await t.login("alice");
});

describe("bad requests", () => {
  it.each([
    ["POST", "/api/chats/5/messages", "{not json", "bad_json"],
    ["POST", "/api/chats/5/messages", "[1,2]", "bad_json"],
    ["POST", "/api/chats/5/messages", '{"body": 5, "reply_to": null}', "empty_message"],
    ["POST", "/api/chats/5/messages", '{"body": "   ", "reply_to": null}', "empty_message"],
    ["POST", "/api/chats/5/messages", '{"body": "x", "reply_to": "7"}', "bad_reply"],
    ["POST", "/api/chats/5/messages", '{"body": "x", "reply_to": 999999}', "bad_reply"],
    ["POST", "/api/chats/group", '{"title": "", "member_ids": []}', "bad_title"],
    ["POST", "/api/chats/group", `{"title": "${"я".repeat(65)}", "member_ids": []}`, "bad_title"],
    ["POST", "/api/chats/group", '{"title": "x", "member_ids": [42]}', "unknown_user"],
    ["POST", "/api/chats/group", '{"title": "x", "member_ids": "2"}', "bad_request"],
    ["POST", "/api/chats/direct", '{"user_id": -1}', "bad_request"],
    ["POST", "/api/chats/direct", '{"user_id": 1e300}', "bad_request"],
    ["PATCH", "/api/me", '{"status": "away"}', "bad_status"],
    ["PATCH", "/api/me", "{}", "bad_request"],
    ["POST", "/api/messages/5/reactions", '{"emoji": "👍"}', "bad_request"],
    ["POST", "/api/messages/5/reactions", '{"emoji": "", "on": true}', "bad_emoji"],
    ["POST", "/api/password", '{"old": "demo", "new": "short"}', "weak_password"],
    ["POST", "/api/chats/5/images", "plain", "expected_multipart"],
    ["GET", "/api/chats/5/messages?before=abc", "", "bad_before"],
    ["GET", "/api/chats/5/messages?limit=0", "", "bad_limit"],
    ["GET", "/api/link-preview?url=javascript:alert(1)", "", "bad_url"],
  ])("%s %s with %s answers 400 %s", async (method, path, raw, code) => {
    const reply = await t.call<ErrorJson>(method, path, {
      token: alice,
      raw,
      headers: { "Content-Type": "application/json" },
    });
    expect([reply.status, reply.json.error]).toEqual([400, code]);
  });

  it("answers unknown ids and paths with 404 and the service keeps running", async () => {
    for (const path of ["/api/chats/abc/messages", "/api/chats/99999/pins", "/api/chats/6/pins", "/api/nothing"]) {
      const reply = await t.call<ErrorJson>("GET", path, { token: alice });
      expect([path, reply.status]).toEqual([path, 404]);
    }
    const badEscape = await t.call("POST", "/api/messages/%E0%A4%A/forward", { token: alice, body: { chat_id: 5 } });
    expect(badEscape.status).toBe(400);
    expect((await t.call("PUT", "/api/chats", { token: alice })).status).toBe(405);
    expect((await t.call("GET", "/api/me", { token: alice })).status).toBe(200);
  });

  it("refuses an image upload that is not an image and one over the size limit", async () => {
    const form = new FormData();
    form.append("image", new Blob(["<svg/>"], { type: "image/png" }), "image.png");
    const encoded = new Response(form);
    const reply = await t.call<ErrorJson>("POST", "/api/chats/5/images", {
      token: alice,
      raw: Buffer.from(await encoded.arrayBuffer()),
      headers: { "Content-Type": encoded.headers.get("content-type")! },
    });
    expect([reply.status, reply.json.error]).toEqual([400, "bad_image"]);
    const big = await t.call<ErrorJson>("POST", "/api/chats/5/images", {
      token: alice,
      raw: Buffer.alloc(11 * 1024 * 1024),
      headers: { "Content-Type": "multipart/form-data; boundary=x" },
    });
    expect([big.status, big.json.error]).toEqual([413, "too_large"]);
  });
});

describe("sign-in", () => {
  it("answers a missing or revoked token with 401 unauthorized", async () => {
    for (const token of [undefined, "not-a-token"]) {
      const reply = await t.call<ErrorJson>("GET", "/api/chats", { token });
      expect([reply.status, reply.json.error]).toEqual([401, "unauthorized"]);
    }
    const file = await t.call("GET", "/api/files/whatever");
    expect(file.status).toBe(401);
  });

  it("refuses a wrong password with bad_credentials, then too_many_attempts even for the right one", async () => {
    for (let i = 0; i < 5; i++) {
      const reply = await t.call<ErrorJson>("POST", "/api/login", { body: { nick: "carol", password: "wrong" } });
      expect([reply.status, reply.json.error]).toEqual([401, "bad_credentials"]);
    }
    const locked = await t.call<ErrorJson>("POST", "/api/login", { body: { nick: " Carol ", password: "demo" } });
    expect([locked.status, locked.json.error]).toEqual([429, "too_many_attempts"]);
    // Other users are not affected.
    await t.login("bob");
  });

  it("refuses a wrong current password on change with 403, so the session stays", async () => {
    const reply = await t.call<ErrorJson>("POST", "/api/password", {
      token: alice,
      body: { old: "nope", new: "long-enough" },
    });
    expect([reply.status, reply.json.error]).toEqual([403, "bad_credentials"]);
    expect((await t.call("GET", "/api/me", { token: alice })).status).toBe(200);
  });

  it("gives a one-time phone login link", async () => {
    const link = await t.call<{ url: string; expires_at: number }>("POST", "/api/login-links", { token: alice });
    expect(link.json.expires_at - Date.now()).toBeGreaterThan(9 * 60 * 1000);
    const code = link.json.url.split("/").pop()!;
    const first = await t.call<{ token: string }>("POST", "/api/login-links/redeem", {
      body: { code, device: "phone" },
    });
    expect(first.status).toBe(200);
    expect((await t.call("GET", "/api/me", { token: first.json.token })).status).toBe(200);
    const second = await t.call("POST", "/api/login-links/redeem", { body: { code } });
    expect(second.status).toBe(401);
  });
});

describe("CORS", () => {
  it.each([
    ["http://localhost:1420", true],
    ["vyntra://localhost", true],
    ["http://127.0.0.1:40123", true],
    ["https://evil.example", false],
    ["http://localhost.evil.example", false],
  ])("preflight from %s allowed: %s", async (origin, allowed) => {
    const reply = await t.call("OPTIONS", "/api/chats", {
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "authorization",
      },
    });
    expect(reply.status).toBe(allowed ? 204 : 403);
    expect(reply.headers["access-control-allow-origin"]).toBe(allowed ? origin : undefined);
    if (allowed) expect(String(reply.headers["access-control-allow-headers"])).toMatch(/Authorization/);
  });
});

describe("update feed", () => {
  it("serves the folder's files, the served version's feed without a folder, and nothing outside it", async () => {
    const ownFeed = { status: 200, json: { version: packageVersion, platforms: {} } };
    const own = await t.call("GET", "/updates/windows.json");
    expect({ status: own.status, json: own.json }).toEqual(ownFeed);
    expect((await t.call("GET", "/updates/vyntra.tar.gz")).status).toBe(404);
    const root = mkdtempSync(join(tmpdir(), "vyntra-updates-"));
    const dir = join(root, "feed");
    mkdirSync(dir);
    writeFileSync(join(dir, "windows.json"), '{"version":"0.24.0"}');
    writeFileSync(join(dir, "Vyntra_0.24.0_x64-setup.exe"), "MZ");
    writeFileSync(join(root, "secret.txt"), "no");
    await t.call("POST", "/__control/updates", { body: { dir } });
    const feed = await t.call("GET", "/updates/windows.json");
    expect([feed.status, feed.json, feed.headers["content-type"]]).toEqual([
      200,
      { version: "0.24.0" },
      "application/json",
    ]);
    expect((await t.call("GET", "/updates/Vyntra_0.24.0_x64-setup.exe")).raw.toString()).toBe("MZ");
    for (const path of ["/updates/../secret.txt", "/updates/%2e%2e/secret.txt", "/updates/", "/updates/missing.json"]) {
      expect((await t.call("GET", path)).status, path).toBe(404);
    }
    await t.call("POST", "/__control/updates", { body: { dir: null } });
    const back = await t.call("GET", "/updates/windows.json");
    expect({ status: back.status, json: back.json }).toEqual(ownFeed);
  });
});

/** GETs `address` from the service, whatever host name it carries (all of them lie on the loopback here). */
function fetchAt(address: string): Promise<{ status: number; type: string | undefined; bytes: Buffer }> {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: "127.0.0.1",
        port: url.port || 443,
        path: url.pathname,
        servername: url.hostname,
        headers: { Host: url.host },
        ca: t.dev.ca,
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () =>
          resolve({ status: res.statusCode ?? 0, type: res.headers["content-type"], bytes: Buffer.concat(chunks) }),
        );
      },
    );
    req.on("error", reject);
    req.end();
  });
}

describe("GIFs", () => {
  it("serves every GIF address it hands out, previews and sent GIFs, under the GIF domain on its own port", async () => {
    const found = await t.call<{ id: string; preview: string }[]>("GET", "/api/gifs?q=&offset=0", { token: alice });
    const first = found.json[0];
    const sent = await t.call<{ body: string }>("POST", "/api/chats/5/gifs", {
      token: alice,
      body: { id: first.id, reply_to: null },
    });
    expect(sent.status).toBe(200);
    const animation = (JSON.parse(sent.json.body) as { url: string }).url;
    const port = new URL(t.dev.url).port;
    for (const address of [first.preview, animation]) {
      const url = new URL(address);
      expect([url.protocol, url.hostname, url.port]).toEqual(["https:", "gifs.localhost", port]);
      const got = await fetchAt(address);
      expect([address, got.status, got.type, got.bytes.subarray(0, 4).toString("latin1")]).toEqual([
        address,
        200,
        "image/gif",
        "GIF8",
      ]);
    }
  });
});

describe("control interface", () => {
  it("refuses calls that come from a page of another site", async () => {
    const reply = await t.call("POST", "/__control/reset", { headers: { Origin: "https://evil.example" } });
    expect(reply.status).toBe(403);
  });

  it("fails and slows routes as told, for a number of requests", async () => {
    await t.call("POST", "/__control/faults", { body: { path: "/api/chats", status: 502, error: null, times: 1 } });
    await t.call("POST", "/__control/faults", {
      body: { method: "GET", path: "/api/users", status: 503, error: "gifs_unavailable" },
    });
    const failed = await t.call("GET", "/api/chats", { token: alice });
    expect([failed.status, failed.raw.length]).toEqual([502, 0]);
    expect((await t.call("GET", "/api/chats", { token: alice })).status).toBe(200);
    const coded = await t.call<ErrorJson>("GET", "/api/users", { token: alice });
    expect([coded.status, coded.json.error]).toEqual([503, "gifs_unavailable"]);
    await t.call("DELETE", "/__control/faults");
    await t.call("POST", "/__control/faults", { body: { path: "/api/me", delay_ms: 150 } });
    const started = Date.now();
    expect((await t.call("GET", "/api/me", { token: alice })).status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);
    await t.call("POST", "/__control/faults", { body: { path: "/api/calls", drop: true } });
    await expect(t.call("GET", "/api/calls", { token: alice })).rejects.toThrow();
  });

  it("drop_reply keeps what the route did and loses only its reply", async () => {
    const chats = await t.call<{ id: number; kind: string }[]>("GET", "/api/chats", { token: alice });
    const saved = chats.json.find((c) => c.kind === "saved");
    if (!saved) throw new Error("no saved chat");
    const path = `/api/chats/${saved.id}/messages`;
    await t.call("POST", "/__control/faults", { body: { path, method: "POST", drop_reply: true, times: 1 } });
    await expect(t.call("POST", path, { token: alice, body: { body: "однажды", reply_to: null } })).rejects.toThrow();
    const page = await t.call<{ body: string }[]>("GET", `${path}?before=0&limit=50`, { token: alice });
    expect(page.json.filter((m) => m.body === "однажды")).toHaveLength(1);
  });

  it("seeds many chats for one user, with their unread counts and order of activity", async () => {
    for (const count of [0, -1, 1.5, "3", 20_001]) {
      const refused = await t.call<ErrorJson>("POST", "/__control/seed-chats", { body: { user: "alice", count } });
      expect([refused.status, refused.json.error], String(count)).toEqual([400, "bad_count"]);
    }
    const before = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json.length;
    const seeded = await t.call<{ chats: { id: number; title: string; unread: number }[] }>(
      "POST",
      "/__control/seed-chats",
      {
        body: { user: "alice", count: 6 },
      },
    );
    expect(seeded.json.chats.map((c) => [c.title, c.unread])).toEqual(
      [1, 2, 3, 4, 5, 6].map((i) => [`Собеседник ${i}`, i % 5]),
    );
    const chats = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json;
    expect(chats.length).toBe(before + 6);
    const byId = new Map(chats.map((c) => [c.id, c]));
    const rows = seeded.json.chats.map((c) => byId.get(c.id)!);
    expect(rows.map((c) => [c.kind, c.unread])).toEqual(seeded.json.chats.map((c) => ["direct", c.unread]));
    const activity = rows.map((c) => c.last_message?.created_at ?? (c as ChatJson & { created_at: number }).created_at);
    expect(activity.every((at, i) => i === 0 || at > activity[i - 1])).toBe(true);
    const again = await t.call<ErrorJson>("POST", "/__control/seed-chats", { body: { user: "alice", count: 1 } });
    expect([again.status, again.json.error]).toEqual([400, "already_seeded"]);
  });
});
