import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { imageInfo } from "../../devservice/src/imagesize";
import type { FileBody, ImageBody, Message } from "../../web/service/types";
import { WebHarness } from "./harness";
import { addPageScript, bundlePageScript } from "./pageScript";

// Pictures, uploads and downloads in Chromium against the dev service.

const GROUP = 5;
let h: WebHarness;
let script: string;

before(async () => {
  [h, script] = await Promise.all([WebHarness.start(), bundlePageScript("filesDriver.ts")]);
});
after(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.service.call("POST", "/__control/reset");
});

async function signedInPage(): Promise<Page> {
  const page = await h.page();
  await addPageScript(page, script, "files");
  await page.evaluate(([base]) => window.files.login(base, "alice", "demo"), [h.serviceUrl] as const);
  return page;
}

async function groupMessages(token: string): Promise<Message[]> {
  return (await h.service.call<Message[]>("GET", `/api/chats/${GROUP}/messages?before=0&limit=50`, { token })).json;
}

describe("pictures", () => {
  it("sends a 3000×1000 PNG screenshot as a 2560×853 WebP", async () => {
    const page = await signedInPage();
    const sent = await page.evaluate(([chat]) => window.files.sendScreenshot(chat, 3000, 1000), [GROUP] as const);
    assert.deepEqual([sent.filename, sent.type, sent.w, sent.h], ["image.webp", "image/webp", 2560, 853]);
    assert.equal(sent.message.kind, "image");
    const body = JSON.parse(sent.message.body) as ImageBody;
    assert.deepEqual([body.w, body.h], [2560, 853]);

    // What the service stored is a real WebP of that size.
    const token = await h.service.login("alice");
    const stored = await h.service.call("GET", `/api/files/${encodeURIComponent(body.file)}`, { token });
    assert.equal(stored.raw.toString("ascii", 0, 4), "RIFF");
    assert.equal(stored.raw.toString("ascii", 8, 12), "WEBP");
    assert.deepEqual(imageInfo(stored.raw), { mime: "image/webp", w: 2560, h: 853 });
    const decoded = await page.evaluate((id) => window.files.decodeStored(id), body.file);
    assert.deepEqual(decoded, { type: "image/webp", w: 2560, h: 853 });
  });
});

describe("uploads", () => {
  it("shows a large file's progress and cancels it without sending anything", async () => {
    const size = 48 * 1024 * 1024;
    const token = await h.service.login("alice");
    const messagesBefore = (await groupMessages(token)).length;
    const filesBefore = h.service.dev.service.state.files.size;
    // The service holds the request back, so the upload is still under way when it is cancelled.
    await h.service.call("POST", "/__control/faults", {
      body: { path: `/api/chats/${GROUP}/files`, method: "POST", delay_ms: 4000, times: 1 },
    });

    const page = await signedInPage();
    await page.evaluate(([chat, n]) => window.files.queueFile(chat, n, "большой.bin"), [GROUP, size] as const);
    await page.waitForFunction(
      () => window.files.seen().some((items) => items[0]?.state === "sending" && items[0].sent > 0),
      undefined,
      { timeout: 10_000 },
    );
    const sending = (await page.evaluate(() => window.files.seen())).flat().filter((i) => i.state === "sending");
    const item = sending.at(-1)!;
    assert.deepEqual([item.name, item.size], ["большой.bin", size]);
    assert.ok(item.sent > 0 && item.sent < size, `sent ${item.sent} of ${size}`);

    await page.evaluate((id) => window.files.cancel(id), item.id);
    await page.waitForFunction(() => window.files.seen().at(-1)?.length === 0, undefined, { timeout: 5_000 });

    // Past the service's hold-back: the cut-off body left no file and no message.
    await new Promise((r) => setTimeout(r, 4500));
    assert.equal(h.service.dev.service.state.files.size, filesBefore);
    assert.equal((await groupMessages(token)).length, messagesBefore);
    assert.deepEqual(await page.evaluate(() => window.files.ingested()), []);
  });
});

describe("downloads", () => {
  it("downloads a file in browser mode with the right bytes and name", async () => {
    const token = await h.service.login("alice");
    const data = randomBytes(256 * 1024);
    const up = await h.service.call<Message>(
      "POST",
      `/api/chats/${GROUP}/files?name=${encodeURIComponent("отчёт.pdf")}`,
      {
        token,
        raw: data,
        headers: { "Content-Type": "application/octet-stream" },
      },
    );
    assert.equal(up.status, 200);
    const body = JSON.parse(up.json.body) as FileBody;

    const page = await signedInPage();
    const [download] = await Promise.all([
      page.waitForEvent("download", { timeout: 10_000 }),
      page.evaluate(([m, b]) => window.files.download(m, b), [up.json, body] as const),
    ]);
    assert.equal(download.suggestedFilename(), "отчёт.pdf");
    assert.ok(readFileSync(await download.path()).equals(data));

    // A file the service no longer has starts no download at all.
    let started = false;
    page.on("download", () => (started = true));
    await page.evaluate(([m, b]) => window.files.download(m, { ...b, file: "missing" }), [up.json, body] as const);
    await page.waitForTimeout(500);
    assert.equal(started, false);
  });
});
