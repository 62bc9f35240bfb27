// GIFs in the real client inside the real host, against the dev service at the build's fixed
// address (localhost:8443): the picker's previews and a sent GIF decode in the host page (under
// its content security policy) and in a Chromium page of the other user, with no policy
// violation on either side, and the host prints no TLS error while doing it. Screenshots of the
// picker and of the sent GIF in both themes go to build/test-logs/screenshots/.
// Needs an X display, a D-Bus session and an unlocked keyring (scripts/test).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import type { Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { TestService } from "../../devservice/test/harness";
import { buildClient, serveDir } from "../web/app";
import { buildSetting, launchHost, repoRoot, sleep, waitFor, type HostProcess, type PageSession } from "./harness";
import { click, openChat, screenshotDisplay, signIn, waitForElement } from "./client-helpers";

const SERVICE_PORT = 8443;
const runnable = buildSetting("VYNTRA_SERVICE_HOST") === `localhost:${SERVICE_PORT}` && !!buildSetting("VYNTRA_EXTRA_CA_FILE");
const CHROMIUM = process.env.VYNTRA_CHROMIUM || "/usr/bin/chromium";
const PICKED = "Праздник";

/** Collects the page's policy violations into `window.__violations`. */
const WATCH_VIOLATIONS = `(() => {
  if (!window.__violations) {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
  }
  return true;
})()`;

/** The natural widths of the pictures under `selector` once all of them have finished loading (a broken one counts 0). */
const widthsOf = (selector: string) => `(() => {
  const imgs = Array.from(document.querySelectorAll(${JSON.stringify(selector)}));
  if (imgs.length === 0 || imgs.some((img) => !img.complete)) return null;
  return imgs.map((img) => img.naturalWidth);
})()`;

async function hostWidths(page: PageSession, selector: string): Promise<number[]> {
  return waitFor(`pictures under ${selector} to finish loading`, async () => (await page.evaluate<number[] | null>(widthsOf(selector))) ?? undefined);
}

async function browserWidths(page: Page, selector: string): Promise<number[]> {
  const handle = await page.waitForFunction(widthsOf(selector), undefined, { timeout: 20_000, polling: 100 });
  return (await handle.jsonValue()) as number[];
}

/** A picture of the display once the page has painted what it shows. */
async function shot(page: PageSession, name: string): Promise<void> {
  await page.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))");
  await sleep(300); // the window's compositor follows the page's frames
  screenshotDisplay(name);
}

async function hostTheme(page: PageSession, theme: "light" | "dark"): Promise<void> {
  await page.evaluate(`localStorage.setItem("vyntra.theme", ${JSON.stringify(theme)}), location.reload(), true`);
  await waitFor("the page to load again", () =>
    page.evaluate<boolean>(`document.readyState === "complete" && !!document.querySelector(".chat-item")`),
  );
  await page.evaluate(WATCH_VIOLATIONS);
}

let service: TestService;
let browser: Browser;
let webServer: Server;
let webOrigin = "";
let host: HostProcess;
let alice: PageSession;
let bob: Page;
const scratch = mkdtempSync(join(tmpdir(), "vyntra-client-gifs-"));

describe("GIFs between the host and a browser", { skip: runnable ? false : "needs a development build for localhost:8443", timeout: 5 * 60_000 }, () => {
  before(async () => {
    service = await TestService.start({ port: SERVICE_PORT, certDir: join(repoRoot, ".devservice") });
    const webDir = join(scratch, "web");
    await buildClient(webDir, `localhost:${SERVICE_PORT}`);
    ({ server: webServer, origin: webOrigin } = await serveDir(webDir));
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      args: ["--ignore-certificate-errors", "--disable-background-networking", "--no-first-run"],
    });
    const token = await service.login("bob");
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1100, height: 720 }, locale: "ru-RU" });
    await context.addInitScript((token) => {
      if (sessionStorage.getItem("__e2e_seeded") === null) {
        sessionStorage.setItem("__e2e_seeded", "1");
        localStorage.setItem("vyntra.token", token);
      }
    }, token);
    await context.addInitScript(WATCH_VIOLATIONS);
    bob = await context.newPage();
    await bob.goto(`${webOrigin}/`);
    await bob.locator(".conn.online").waitFor({ timeout: 20_000 });

    host = await launchHost();
    alice = await host.page(undefined, 60_000);
    await signIn(alice, "alice");
    await alice.evaluate(WATCH_VIOLATIONS);
  });

  after(async () => {
    await host?.stop();
    await browser?.close().catch(() => {});
    await new Promise<void>((r) => (webServer ? webServer.close(() => r()) : r()));
    await service?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  it("the picker's previews and a sent GIF decode on both sides, in both themes, with no policy violation", async () => {
    await openChat(alice, "Боб");
    await click(alice, 'button[title="GIF"]');
    await waitForElement(alice, `.gif-picker .gif-cell[title="${PICKED}"]`);
    const previews = await hostWidths(alice, ".gif-picker .gif-cell img");
    assert.ok(previews.length > 1 && previews.every((w) => w > 0), `previews in the host: ${JSON.stringify(previews)}`);
    await shot(alice, "host-gif-picker-light");

    await click(alice, `.gif-picker .gif-cell[title="${PICKED}"]`);
    await waitForElement(alice, ".gif-picker", { gone: true });
    const sent = await hostWidths(alice, ".msg.mine .gif-box img");
    assert.ok(sent.length === 1 && sent[0] > 0, `the sent GIF in the host: ${JSON.stringify(sent)}`);
    await shot(alice, "host-gif-sent-light");

    await bob.locator(".chat-item", { hasText: "Алиса" }).first().click();
    await bob.locator(".msg .gif-box").last().waitFor();
    assert.equal(await bob.locator(".msg .gif-box").last().getAttribute("title"), PICKED);
    const received = await browserWidths(bob, ".msg .gif-box img");
    assert.ok(received.length === 1 && received[0] > 0, `the GIF in the browser: ${JSON.stringify(received)}`);
    await bob.getByTitle("GIF").click();
    await bob.locator(`.gif-picker .gif-cell[title="${PICKED}"]`).first().waitFor();
    const bobsPreviews = await browserWidths(bob, ".gif-picker .gif-cell img");
    assert.ok(bobsPreviews.every((w) => w > 0), `previews in the browser: ${JSON.stringify(bobsPreviews)}`);

    // A reload starts the page's record of violations anew.
    assert.deepEqual(await alice.evaluate<string[]>("window.__violations"), [], "policy violations in the light host");
    await hostTheme(alice, "dark");
    await openChat(alice, "Боб");
    const sentDark = await hostWidths(alice, ".msg.mine .gif-box img");
    assert.ok(sentDark.length === 1 && sentDark[0] > 0, `the sent GIF in the dark host: ${JSON.stringify(sentDark)}`);
    await shot(alice, "host-gif-sent-dark");
    await click(alice, 'button[title="GIF"]');
    await waitForElement(alice, `.gif-picker .gif-cell[title="${PICKED}"]`);
    const darkPreviews = await hostWidths(alice, ".gif-picker .gif-cell img");
    assert.ok(darkPreviews.every((w) => w > 0), `previews in the dark host: ${JSON.stringify(darkPreviews)}`);
    await shot(alice, "host-gif-picker-dark");
    assert.deepEqual(await alice.evaluate<string[]>("window.__violations"), [], "policy violations in the dark host");
    await hostTheme(alice, "light");
    assert.deepEqual(await bob.evaluate(() => (window as unknown as { __violations: string[] }).__violations), [], "policy violations in the browser");
    const tlsErrors = host.stderr.split("\n").filter((line) => /handshake failed|net_error|ssl_client_socket/i.test(line));
    assert.deepEqual(tlsErrors, [], "TLS errors printed by the host");
  });
});
