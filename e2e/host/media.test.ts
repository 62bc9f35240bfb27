// A call between the desktop host's web view (Chromium 102) and a browser, through
// the dev service's media room: each side's fake microphone plays its own tone and
// each hears the other's.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { startDevService, type DevService } from "../../devservice/src/server";
import { MediaPages, bundleDriver } from "../web/media-page/harness";
import { buildSetting, launchHost, waitFor, type HostProcess, type PageSession } from "./harness";

const mediaHost = buildSetting("VYNTRA_MEDIA_HOST");
const runnable = !!mediaHost && !!buildSetting("VYNTRA_EXTRA_CA_FILE");
const HOST_TONE = 440;
const BROWSER_TONE = 660;

describe("a call between the host and a browser", { skip: runnable ? false : "needs a development build" }, () => {
  let service: DevService;
  let pages: MediaPages;
  let host: HostProcess;
  let hostPage: PageSession;
  let browserPage: Page;
  const scratch = mkdtempSync(join(tmpdir(), "vyntra-host-media-"));

  before(async () => {
    // The page's policy admits the build's media host only, so the room listens there.
    service = await startDevService({ port: 0, mediaUrl: `wss://${mediaHost}` });
    pages = await MediaPages.start();
    const driver = readFileSync(await bundleDriver(join(scratch, "bundle"), "iife"), "utf8");
    const flags = [
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-audio-capture=${pages.toneFile(HOST_TONE)}`,
      "--allow-loopback-in-peer-connection",
    ];
    host = await launchHost({ args: ["--hidden"], env: { QTWEBENGINE_CHROMIUM_FLAGS: flags.join(" ") } });
    hostPage = await host.page();
    await hostPage.evaluate(driver);
    browserPage = await pages.page(BROWSER_TONE);
  });
  after(async () => {
    await hostPage?.evaluate("window.media.leave()").catch(() => {});
    await host?.stop();
    await pages?.close();
    await service?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  it("each side hears the other's tone", async () => {
    const forHost = service.media.join("call-host", "1");
    const forBrowser = service.media.join("call-host", "2");
    assert.equal(await hostPage.evaluate(`window.media.join(${JSON.stringify(forHost.url)}, ${JSON.stringify(forHost.token)})`), "1");
    await hostPage.evaluate("window.media.publish()");
    await browserPage.evaluate(([u, t]) => window.media.join(u, t), [forBrowser.url, forBrowser.token]);
    await browserPage.evaluate(() => window.media.publish());

    const near = (tone: { hz: number; db: number } | null, hz: number) => !!tone && tone.db > -60 && Math.abs(tone.hz - hz) < 20;
    await waitFor("the host to hear the browser", async () =>
      near(await hostPage.evaluate<{ hz: number; db: number } | null>('window.media.tone("2")'), BROWSER_TONE),
    );
    await waitFor("the browser to hear the host", async () =>
      near(await browserPage.evaluate(() => window.media.tone("1")), HOST_TONE),
    );
  });
});
