import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Page } from "playwright-core";
import type { User } from "../../web/service";
import type { DriverLog } from "./page/driver";
import { WebHarness } from "./harness";

let h: WebHarness;
before(async () => {
  h = await WebHarness.start();
});
after(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.service.call("POST", "/__control/reset");
});

async function signIn(page: Page, nick: string, password = "demo"): Promise<User> {
  const result = await page.evaluate(([base, n, p]) => window.e2e.login(base, n, p), [
    h.serviceUrl,
    nick,
    password,
  ] as const);
  assert.ok("ok" in result, `login failed: ${JSON.stringify(result)}`);
  return result.ok.user;
}

function driverLog(page: Page): Promise<DriverLog> {
  return page.evaluate(() => window.e2e.log);
}

/** Waits until the page has seen `count` "ready" frames. */
async function readyCount(page: Page, count: number, timeout = 10_000): Promise<void> {
  await page.waitForFunction((n) => window.e2e.log.events.filter((e) => e.type === "ready").length >= n, count, {
    timeout,
  });
}

describe("service client in Chromium against the dev service", () => {
  it("signs in through ApiClient, opens the socket and receives ready", async () => {
    const page = await h.page();
    const user = await signIn(page, "  alice ");
    assert.equal(user.nick, "alice");
    await page.evaluate(() => window.e2e.connect());
    await readyCount(page, 1);
    const log = await driverLog(page);
    assert.deepEqual(log.statuses, ["connecting", "online"]);
    const ready = log.events[0];
    assert.equal(ready?.type, "ready");
    assert.equal((ready?.data as { user: User }).user.id, user.id);
    const chats = await page.evaluate(() => window.e2e.chats());
    assert.ok("ok" in chats && chats.ok.some((c) => c.kind === "saved"));
  });

  it("reports a refused login as ApiError bad_credentials without signing out", async () => {
    const page = await h.page();
    const result = await page.evaluate(([base]) => window.e2e.login(base, "alice", "wrong"), [h.serviceUrl] as const);
    assert.deepEqual(result, { error: { status: 401, code: "bad_credentials" } });
    assert.equal((await driverLog(page)).apiUnauthorized, 0);
  });

  it("delivers another user's message as message.new", async () => {
    const alicePage = await h.page();
    const bobPage = await h.page();
    const alice = await signIn(alicePage, "alice");
    await signIn(bobPage, "bob");
    await alicePage.evaluate(() => window.e2e.connect());
    await readyCount(alicePage, 1);
    const chats = await bobPage.evaluate(() => window.e2e.chats());
    assert.ok("ok" in chats);
    const direct = chats.ok.find((c) => c.kind === "direct");
    assert.ok(direct);
    const sent = await bobPage.evaluate(([id]) => window.e2e.send(id, "привет из браузера"), [direct.id] as const);
    assert.ok("ok" in sent);
    await alicePage.waitForFunction(
      (id) => window.e2e.log.events.some((e) => e.type === "message.new" && e.data.id === id),
      sent.ok.id,
    );
    const arrived = (await driverLog(alicePage)).events.find((e) => e.type === "message.new");
    assert.deepEqual(arrived?.data, sent.ok);
    assert.notEqual(arrived?.data.sender_id, alice.id);
  });

  it("uploads a file with progress over XMLHttpRequest and fetches it back", async () => {
    const page = await h.page();
    await signIn(page, "alice");
    const chats = await page.evaluate(() => window.e2e.chats());
    assert.ok("ok" in chats);
    const saved = chats.ok.find((c) => c.kind === "saved")!;
    const result = await page.evaluate(
      ([id]) => window.e2e.uploadAndFetch(id, "заметки.txt", "строка один\nстрока два"),
      [saved.id] as const,
    );
    assert.ok("ok" in result, JSON.stringify(result));
    assert.equal(result.ok.back, "строка один\nстрока два");
    assert.equal(result.ok.message.kind, "file");
    assert.match(result.ok.message.body, /"name":"заметки.txt"/);
  });

  it("reconnects after the connection drops (1006) and gets a new ready", async () => {
    const page = await h.page();
    const user = await signIn(page, "alice");
    await page.evaluate(() => window.e2e.connect());
    await readyCount(page, 1);
    await h.service.call("POST", "/__control/close", { body: { user: "alice", code: 1006 } });
    await readyCount(page, 2);
    const log = await driverLog(page);
    assert.deepEqual(log.statuses, ["connecting", "online", "offline", "connecting", "online"]);
    assert.equal(log.unauthorized, 0);
    assert.equal(await h.socketCount(user.id), 1);
  });

  it("does not reconnect after a 4001 unauthorized close", async () => {
    const page = await h.page();
    const user = await signIn(page, "alice");
    await page.evaluate(() => window.e2e.connect());
    await readyCount(page, 1);
    await h.service.call("POST", "/__control/close", { body: { user: "alice", code: 4001, reason: "unauthorized" } });
    await page.waitForFunction(() => window.e2e.log.unauthorized === 1);
    // A reconnection after a first loss would start within 1,300 ms.
    await new Promise((r) => setTimeout(r, 2_500));
    const log = await driverLog(page);
    assert.deepEqual(log.statuses, ["connecting", "online", "offline"]);
    assert.equal(log.unauthorized, 1);
    assert.equal(await h.socketCount(user.id), 0);
  });
});
