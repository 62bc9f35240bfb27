// Calls and updates of the real client in the real host, against the dev service at the build's
// fixed address (localhost:8443) and its media room at the build's media host. The host page is
// signed in as Alice, a Chromium page as Bob; each side's fake microphone plays its own tone.
//
// The update cases build two variants of the host in a folder of their own
// (VYNTRA_CLIENT_CALLS_E2E_BUILD, default build-e2e-client-calls), both signed for a key made for
// this run: 0.23.0, installed as the program under test, and 0.23.1, packed as the update the
// service offers.
// Needs an X display, a D-Bus session and an unlocked keyring (scripts/test).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import type { Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { TestService } from "../../devservice/test/harness";
import { RINGTONE_PERIOD_MS } from "../../web/calls/sounds";
import { buildClient, serveDir } from "../web/app";
import { toneWav } from "../web/media-page/harness";
import { buildSetting, buildDir, launchHost, makeSandbox, repoRoot, sleep, waitFor, xdotool, type HostProcess, type PageSession, type Sandbox } from "./harness";
import { click, FakeNotifyd, has, openChat, screenshotDisplay, signIn, textOf, waitForElement } from "./client-helpers";

const SERVICE_PORT = 8443;
const mediaHost = buildSetting("VYNTRA_MEDIA_HOST");
const runnable = buildSetting("VYNTRA_SERVICE_HOST") === `localhost:${SERVICE_PORT}` && !!mediaHost && !!buildSetting("VYNTRA_EXTRA_CA_FILE");
const TONES = { host: 440, browser: 660 };
// Steady tones are exactly what the neural suppressor takes out, so the calls run without it.
const NO_NOISE_STEP = JSON.stringify({ noise: "off", gain: false });
const WAIT = { timeout: 30_000, polling: 200 };
const CHROMIUM = process.env.VYNTRA_CHROMIUM || "/usr/bin/chromium";

const scratch = mkdtempSync(join(tmpdir(), "vyntra-client-calls-"));
const updatesDir = join(scratch, "updates");

let service: TestService;
let notifyd: FakeNotifyd;
let browser: Browser;
let webServer: Server;
let webOrigin = "";
let bob: Page;

function run(cmd: string, args: string[]): string {
  return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"], maxBuffer: 64 << 20 });
}

function fakeMicrophone(hz: number): string[] {
  const wav = join(scratch, `tone-${hz}.wav`);
  if (!existsSync(wav)) writeFileSync(wav, toneWav(hz, 60));
  return [
    "--use-fake-device-for-media-stream",
    "--use-fake-ui-for-media-stream",
    `--use-file-for-fake-audio-capture=${wav}`,
    "--allow-loopback-in-peer-connection",
  ];
}

/** The host's environment for a fake microphone playing the host's tone. */
function hostMicrophone(): Record<string, string> {
  return { QTWEBENGINE_CHROMIUM_FLAGS: fakeMicrophone(TONES.host).join(" ") };
}

/**
 * A script that is true once one of the remote streams the page plays has its strongest frequency
 * near `hz` and loud (measured on the streams of the page's audio elements).
 */
function hearsScript(hz: number): string {
  return `(() => {
    const probe = (window.__probe ??= { ctx: new AudioContext(), taps: new Map() });
    let loud = false;
    for (const element of Array.from(document.querySelectorAll("audio"))) {
      const stream = element.srcObject;
      if (!(stream instanceof MediaStream) || stream.getAudioTracks().length === 0) continue;
      let analyser = probe.taps.get(stream);
      if (!analyser) {
        analyser = probe.ctx.createAnalyser();
        analyser.fftSize = 8192;
        probe.ctx.createMediaStreamSource(stream).connect(analyser);
        probe.taps.set(stream, analyser);
      }
      const bins = new Float32Array(analyser.frequencyBinCount);
      analyser.getFloatFrequencyData(bins);
      let best = 1;
      for (let i = 2; i < bins.length; i++) if (bins[i] > bins[best]) best = i;
      const peak = (best * probe.ctx.sampleRate) / analyser.fftSize;
      if (bins[best] > -70 && Math.abs(peak - ${hz}) < 20) loud = true;
    }
    return loud;
  })()`;
}

async function hostHears(page: PageSession, hz: number): Promise<void> {
  await waitFor(`the host to hear ${hz} Hz`, () => page.evaluate<boolean>(hearsScript(hz)), WAIT.timeout);
}

async function browserHears(page: Page, hz: number): Promise<void> {
  await page.waitForFunction(hearsScript(hz), undefined, WAIT);
}

/** Bob in Chromium: the client built for the service at localhost:8443, signed in with a session of its own. */
async function browserPage(nick: string): Promise<Page> {
  const token = await service.login(nick);
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1100, height: 720 }, locale: "ru-RU" });
  await context.addInitScript(
    ([token, filters]) => {
      if (sessionStorage.getItem("__e2e_seeded") !== null) return;
      sessionStorage.setItem("__e2e_seeded", "1");
      localStorage.setItem("vyntra.token", token);
      localStorage.setItem("vyntra.mic.filters", filters);
    },
    [token, NO_NOISE_STEP] as const,
  );
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error("browser page error:", e));
  await page.goto(`${webOrigin}/`);
  await page.locator(".conn.online").waitFor({ timeout: 20_000 });
  await page.locator(".chat-item").first().waitFor({ timeout: 20_000 });
  return page;
}

async function browserOpenChat(page: Page, title: string): Promise<void> {
  const title$ = page.locator(".chat-title", { hasText: new RegExp(`^#?${title}$`) });
  await page.locator(".chat-item").filter({ has: title$ }).first().click();
  await page.locator(".chat-head-title", { hasText: title }).waitFor();
}

/** The host page signed in as Alice, with the noise step off for the tone checks. */
async function hostSignedIn(host: HostProcess): Promise<PageSession> {
  const page = await host.page(undefined, 60_000);
  await page.evaluate(`localStorage.setItem("vyntra.mic.filters", ${JSON.stringify(NO_NOISE_STEP)}), true`);
  await signIn(page, "alice");
  return page;
}

/** Alice calls Bob from the host page and Bob accepts in the browser; both call bars show the running call. */
async function hostCallsBrowser(page: PageSession): Promise<void> {
  await openChat(page, "Боб");
  await click(page, 'button[title="Позвонить"]');
  await waitForElement(page, ".callbar .callbar-status", { text: "Вызываем…" });
  await bob.locator(".incoming .incoming-name", { hasText: "Алиса" }).waitFor(WAIT);
  await bob.getByTitle("Принять").click();
  await bob.locator(".callbar.active").waitFor(WAIT);
  await waitForElement(page, ".callbar.active", { timeoutMs: WAIT.timeout });
  await waitForElement(page, ".callbar .callbar-status", { text: /^\d+:\d\d$/, timeoutMs: WAIT.timeout });
}

async function hostHangsUp(page: PageSession): Promise<void> {
  await click(page, '.callbar button[title="Завершить"]');
  await waitForElement(page, ".callbar", { gone: true });
  await bob.locator(".callbar").waitFor({ state: "detached", ...WAIT });
}

before(async () => {
  if (!runnable) return;
  mkdirSync(updatesDir, { recursive: true });
  notifyd = await FakeNotifyd.start();
  // The build trusts the CA of the repository's .devservice folder and reaches the room at its media host.
  service = await TestService.start({
    port: SERVICE_PORT,
    certDir: join(repoRoot, ".devservice"),
    mediaUrl: `wss://${mediaHost}`,
    updatesDir,
  });
  const webDir = join(scratch, "web");
  await buildClient(webDir, `localhost:${SERVICE_PORT}`);
  ({ server: webServer, origin: webOrigin } = await serveDir(webDir));
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      "--ignore-certificate-errors",
      "--disable-background-networking",
      "--no-first-run",
      "--autoplay-policy=no-user-gesture-required",
      ...fakeMicrophone(TONES.browser),
    ],
  });
  bob = await browserPage("bob");
});

after(async () => {
  await browser?.close().catch(() => {});
  await new Promise<void>((r) => (webServer ? webServer.close(() => r()) : r()));
  await service?.close();
  notifyd?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

describe("calls between the host and a browser", { skip: runnable ? false : "needs a development build for localhost:8443", timeout: 10 * 60_000 }, () => {
  // One user's home for both launches: the second one starts signed in from the stored session.
  let sandbox: Sandbox;
  before(() => {
    sandbox = makeSandbox();
  });
  after(() => rmSync(sandbox.home, { recursive: true, force: true }));

  it("a direct call connects and each side hears the other's tone", async () => {
    const host = await launchHost({ sandbox, env: hostMicrophone() });
    try {
      const page = await hostSignedIn(host);
      await hostCallsBrowser(page);
      assert.equal(await textOf(page, ".callbar .callbar-name"), "Боб");
      await Promise.all([hostHears(page, TONES.browser), browserHears(bob, TONES.host)]);
      screenshotDisplay("host-call");

      // Ctrl+D typed into the host window turns Alice's microphone off and on again.
      const [window] = host.visibleWindows();
      assert.ok(window, "the host window shows");
      xdotool("mousemove", "--window", window.id, "400", "400");
      xdotool("windowfocus", window.id);
      xdotool("key", "--clearmodifiers", "ctrl+d");
      await bob.locator('.callbar .speaker .muted-mark[title="Микрофон выключен"]').waitFor(WAIT);
      await waitForElement(page, '.callbar button.round.off[title="Включить микрофон (Ctrl+D)"]');
      await bob.waitForFunction(`!${hearsScript(TONES.host)}`, undefined, WAIT);
      xdotool("key", "--clearmodifiers", "ctrl+d");
      await bob.locator(".callbar .speaker .muted-mark").waitFor({ state: "detached", ...WAIT });
      await browserHears(bob, TONES.host);

      await hostHangsUp(page);
      await waitForElement(page, ".call-msg", { text: "Исходящий звонок" });
    } finally {
      await host.stop();
    }
  });

  it("a call ringing in while the window is hidden plays the ringtone, shows the overlay and a notification and raises the window; answered, it carries both tones", async () => {
    const host = await launchHost({ sandbox, args: ["--hidden"], env: hostMicrophone() });
    try {
      const page = await host.page(undefined, 60_000);
      // The page's audio contexts as the engine reports them: their state and what plays in them.
      const contexts = new Map<string, string>();
      const oscillators = new Set<string>();
      const oscillatorTimes: number[] = [];
      page.onEvent((method, params) => {
        if (method === "WebAudio.contextCreated" || method === "WebAudio.contextChanged") {
          const context = params.context as { contextId: string; contextType: string; contextState: string };
          if (context.contextType === "realtime") contexts.set(context.contextId, context.contextState);
        } else if (method === "WebAudio.contextWillBeDestroyed") {
          contexts.delete(params.contextId as string);
        } else if (method === "WebAudio.audioNodeCreated") {
          const node = params.node as { contextId: string; nodeType: string };
          if (node.nodeType === "Oscillator") {
            oscillators.add(node.contextId);
            oscillatorTimes.push(Date.now());
          }
        }
      });
      await page.send("WebAudio.enable");
      await signIn(page, "alice");
      assert.deepEqual(host.visibleWindows(), [], "the window starts hidden");
      const notificationsBefore = notifyd.calls.length;

      await browserOpenChat(bob, "Алиса");
      await bob.getByTitle("Позвонить").click();
      await waitForElement(page, ".incoming .incoming-name", { text: "Боб" });
      assert.equal(await textOf(page, ".incoming .muted"), "звонит тебе");

      const ringing = await waitFor("a running audio context playing the ringtone", () =>
        [...contexts].find(([id, state]) => state === "running" && oscillators.has(id))?.[0],
      );
      // It runs: its clock moves on.
      const clock = async () => ((await page.send("WebAudio.getRealtimeData", { contextId: ringing })) as { realtimeData: { currentTime: number } }).realtimeData.currentTime;
      const t0 = await clock();
      await sleep(500);
      assert.ok((await clock()) > t0 + 0.2, "the ringtone's audio clock runs");

      const notification = await waitFor("the incoming call notification", () =>
        notifyd.calls.slice(notificationsBefore).find((c) => c.summary === "Входящий звонок"),
      );
      assert.equal(notification.app_name, "Vyntra");
      assert.equal(notification.body, "Боб");
      await waitFor("the window to be raised", () => host.visibleWindows().length > 0);
      screenshotDisplay("host-ring");

      // Alice answers in the host: the ringtone stops and the call carries both tones.
      await click(page, '.incoming button[title="Принять"]');
      await waitForElement(page, ".incoming", { gone: true, timeoutMs: WAIT.timeout });
      await waitForElement(page, ".callbar.active", { timeoutMs: WAIT.timeout });
      await bob.locator(".callbar.active .callbar-status", { hasText: /^\d+:\d\d$/ }).waitFor(WAIT);
      await Promise.all([hostHears(page, TONES.browser), browserHears(bob, TONES.host)]);
      // The ringtone has stopped: no note is scheduled for longer than its period (the join chime comes before).
      await sleep(1000);
      const quietSince = Date.now();
      await sleep(RINGTONE_PERIOD_MS + 1000);
      assert.deepEqual(oscillatorTimes.filter((t) => t >= quietSince), [], "no ringtone notes after the call was answered");

      // Bob hangs up: the call ends on both sides and Alice's side keeps the incoming record.
      await bob.locator('.callbar button[title="Завершить"]').click();
      await waitForElement(page, ".callbar", { gone: true, timeoutMs: WAIT.timeout });
      await openChat(page, "Боб");
      await waitForElement(page, ".call-msg", { text: "Входящий звонок" });
    } finally {
      await host.stop();
    }
  });

  it("in do-not-disturb a call rings in silently: the overlay shows, with no ringtone and no notification", async () => {
    const host = await launchHost({ sandbox, env: hostMicrophone() });
    try {
      const page = await host.page(undefined, 60_000);
      const oscillators: string[] = [];
      page.onEvent((method, params) => {
        if (method === "WebAudio.audioNodeCreated" && (params.node as { nodeType: string }).nodeType === "Oscillator") oscillators.push("note");
      });
      await page.send("WebAudio.enable");
      await signIn(page, "alice");
      await click(page, 'button[title="Не беспокоить: без звуков и уведомлений, кроме @упоминаний"]');
      await waitForElement(page, 'button.dnd-on[title="Не беспокоить включено — нажми, чтобы выключить"]');
      const notificationsBefore = notifyd.calls.length;

      await browserOpenChat(bob, "Алиса");
      await bob.getByTitle("Позвонить").click();
      await waitForElement(page, ".incoming .incoming-name", { text: "Боб" });
      await sleep(RINGTONE_PERIOD_MS + 1000);
      assert.deepEqual(oscillators, [], "no ringtone");
      assert.deepEqual(notifyd.calls.slice(notificationsBefore), [], "no notification");

      await click(page, '.incoming button[title="Отклонить"]');
      await waitForElement(page, ".incoming", { gone: true });
      await bob.locator(".callbar").waitFor({ state: "detached", ...WAIT });
    } finally {
      await host.stop();
      // Later cases ring Alice again.
      await service.call("PATCH", "/api/me", { token: await service.login("alice"), body: { status: "" } });
    }
  });
});

// The page's first automatic check comes 5,000 ms after its root view mounts.
const AFTER_FIRST_AUTOMATIC_CHECK_MS = 8000;
const NEXT = "0.23.1";

/** The banner's button as the user sees it, or null. */
function bannerButton(page: PageSession): Promise<{ text: string; disabled: boolean; title: string | null } | null> {
  return page.evaluate(`(() => {
    const b = document.querySelector(".update-banner button.primary.small");
    return b && { text: b.textContent, disabled: b.disabled, title: b.getAttribute("title") };
  })()`);
}

function sha256(path: string): string {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

describe("updates offered by the service", { skip: runnable ? false : "needs a development build for localhost:8443", timeout: 20 * 60_000 }, () => {
  const variantBuild = process.env.VYNTRA_CLIENT_CALLS_E2E_BUILD ?? join(repoRoot, "build-e2e-client-calls");
  const pristine = join(scratch, "pristine");
  const next = join(scratch, "next");
  const installRoot = join(scratch, "install");
  const installedExe = join(installRoot, "bin/vyntra");
  const packageName = `vyntra-${NEXT}.tar.gz`;

  function buildVariant(settings: Record<string, string>, prefix: string): void {
    const defines = Object.entries(settings).map(([k, v]) => `-D${k}=${v}`);
    run("cmake", ["-S", repoRoot, "-B", variantBuild, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug", "-DVYNTRA_TESTS=OFF", ...defines]);
    run("cmake", ["--build", variantBuild, "--target", "vyntra", "-j", "8"]);
    run("cmake", ["--install", variantBuild, "--prefix", prefix]);
  }

  function writeFeed(): void {
    const signature = readFileSync(join(updatesDir, `${packageName}.minisig`));
    writeFileSync(
      join(updatesDir, "windows.json"),
      JSON.stringify({
        version: NEXT,
        notes: "Исправления",
        pub_date: "2025-05-01T10:00:00Z",
        platforms: {
          "linux-x86_64": { url: `https://localhost:${SERVICE_PORT}/updates/${packageName}`, signature: signature.toString("base64") },
        },
      }),
    );
  }

  function removeFeed(): void {
    rmSync(join(updatesDir, "windows.json"), { force: true });
  }

  /** Processes running the test installation's program (the restarted one is not our child). */
  function installedProcesses(): number[] {
    const pids: number[] = [];
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        if (readlinkSync(`/proc/${entry}/exe`) === installedExe) pids.push(Number(entry));
      } catch {
        // gone, or not ours to read
      }
    }
    return pids;
  }

  async function endInstalled(): Promise<void> {
    await waitFor(
      "the restarted program to end",
      () => {
        const pids = installedProcesses();
        for (const pid of pids) process.kill(pid, "SIGTERM");
        return pids.length === 0;
      },
      15000,
    ).catch(() => undefined);
  }

  const sandboxes: Sandbox[] = [];

  /** A fresh installation of 0.23.0, started as a new user. */
  async function launchInstalled(): Promise<HostProcess> {
    rmSync(installRoot, { recursive: true, force: true });
    cpSync(pristine, installRoot, { recursive: true });
    const sandbox = makeSandbox();
    sandboxes.push(sandbox);
    return launchHost({ exe: installedExe, sandbox, env: hostMicrophone() });
  }

  /** After the install: the old process ended, and the program came back as the new version, signed in. */
  async function restartedAsNext(host: HostProcess): Promise<void> {
    assert.equal(await host.exited, 0);
    assert.equal(sha256(installedExe), sha256(join(next, "bin/vyntra")), "the new program is installed");
    // The new process inherits the environment, debugging port setting included.
    const page = await host.page(undefined, 60_000);
    assert.deepEqual(await page.invoke("plugin:app|version"), { ok: true, value: NEXT });
    await signIn(page, "alice");
    assert.equal(installedProcesses().length, 1);
  }

  /** Presses «Обновить»; the download is held back a little, so that the banner's installing text can be seen. */
  async function clickToInstall(page: PageSession): Promise<void> {
    service.dev.faults.add({ method: "GET", path: `/updates/${packageName}`, delay_ms: 3000, status: null, error: null, drop: false, times: 1 });
    await click(page, ".update-banner button.primary.small", "Обновить");
    await waitForElement(page, ".update-banner", { text: `Ставим обновление ${NEXT}, приложение перезапустится…` });
  }

  before(async () => {
    if (!runnable) return;
    const tool = join(buildDir, "host/tests/tools/minisign_tool");
    assert.ok(existsSync(tool), `missing ${tool} (built with the host's tests)`);
    const pubkey = run(tool, ["keygen", join(scratch, "test.pub"), join(scratch, "test.key")]).trim();
    const settings = {
      VYNTRA_UPDATE_PUBKEY: pubkey,
      VYNTRA_SERVICE_DOMAIN: "localhost",
      VYNTRA_SERVICE_HOST: `localhost:${SERVICE_PORT}`,
      VYNTRA_MEDIA_HOST: mediaHost,
      VYNTRA_EXTRA_CA_FILE: service.dev.caPath,
    };
    buildVariant({ ...settings, VYNTRA_VERSION_OVERRIDE: NEXT }, next);
    buildVariant({ ...settings, VYNTRA_VERSION_OVERRIDE: "" }, pristine);
    const packagePath = join(updatesDir, packageName);
    run("tar", ["-czf", packagePath, "-C", next, "."]);
    run(tool, ["sign", join(scratch, "test.key"), packagePath]);
  });

  after(async () => {
    removeFeed();
    await endInstalled();
    for (const sandbox of sandboxes) rmSync(sandbox.home, { recursive: true, force: true });
  });

  it("found with no call, it is installed at once with the banner saying so, and the program restarts as the new version", async () => {
    writeFeed();
    // A slow download, so that the banner can be seen while it runs.
    service.dev.faults.add({ method: "GET", path: `/updates/${packageName}`, delay_ms: 6000, status: null, error: null, drop: false, times: 1 });
    const host = await launchInstalled();
    try {
      const page = await hostSignedIn(host);
      await waitForElement(page, ".update-banner", { text: `Ставим обновление ${NEXT}, приложение перезапустится…`, timeoutMs: 30_000 });
      screenshotDisplay("host-update-installing");
      await restartedAsNext(host);
    } finally {
      removeFeed();
      service.dev.faults.clear();
      await host.stop();
      await endInstalled();
    }
  });

  it("found while a call rings in, it is offered rather than installed; declined, «Обновить» installs it and the program restarts as the new version", async () => {
    writeFeed();
    // The first automatic check's answer is held back until the ring is on: what counts is the call state when it arrives.
    service.dev.faults.add({ method: "GET", path: "/updates/windows.json", delay_ms: 10_000, status: null, error: null, drop: false, times: 1 });
    const host = await launchInstalled();
    try {
      const page = await hostSignedIn(host);
      await browserOpenChat(bob, "Алиса");
      await bob.getByTitle("Позвонить").click();
      await waitForElement(page, ".incoming .incoming-name", { text: "Боб" });
      await waitForElement(page, ".update-banner", { text: `Доступна версия ${NEXT}`, timeoutMs: 30_000 });
      assert.equal(await has(page, ".incoming"), true, "still ringing when the answer came");
      assert.deepEqual(await bannerButton(page), { text: "Обновить", disabled: false, title: null });

      await click(page, '.incoming button[title="Отклонить"]');
      await waitForElement(page, ".incoming", { gone: true });
      await bob.locator(".callbar").waitFor({ state: "detached", ...WAIT });
      await sleep(2000);
      assert.equal(host.exitCode, undefined, "the program keeps running");
      assert.equal(sha256(installedExe), sha256(join(pristine, "bin/vyntra")), "nothing was installed");
      assert.deepEqual(await bannerButton(page), { text: "Обновить", disabled: false, title: null });

      await clickToInstall(page);
      await restartedAsNext(host);
    } finally {
      removeFeed();
      service.dev.faults.clear();
      await host.stop();
      await endInstalled();
    }
  });

  it("found during a call, it waits for the call to end; then the banner's «Обновить» installs it and the program restarts as the new version", async () => {
    removeFeed();
    const host = await launchInstalled();
    try {
      const page = await hostSignedIn(host);
      await sleep(AFTER_FIRST_AUTOMATIC_CHECK_MS);
      await hostCallsBrowser(page);
      writeFeed();

      // "Проверить" on the settings' application page, during the call.
      await click(page, 'button.me[title="Настройки"]');
      await click(page, ".set-nav button", "Приложение");
      await click(page, ".set-page button.ghost", "Проверить");
      await waitForElement(page, ".set-page .muted.small", {
        text: `Найдена версия ${NEXT}. Поставлю после звонка — или нажми «Обновить» в полосе сверху.`,
        timeoutMs: 40_000,
      });
      await click(page, '.modal button[title="Закрыть"]');

      const button = () => bannerButton(page);
      await waitForElement(page, ".update-banner", { text: `Доступна версия ${NEXT}` });
      assert.deepEqual(await button(), { text: "Обновить", disabled: true, title: "После звонка" });
      screenshotDisplay("host-update-during-call");

      // Nothing is installed while the call runs.
      await sleep(5000);
      assert.equal(host.exitCode, undefined, "the program keeps running");
      assert.equal(sha256(installedExe), sha256(join(pristine, "bin/vyntra")), "the installed program is untouched");
      assert.equal(await has(page, ".callbar.active"), true);
      assert.equal(await has(page, ".update-banner", "Ставим обновление"), false);

      await hostHangsUp(page);
      await waitFor("«Обновить» to be enabled", async () => (await button())?.disabled === false);
      assert.deepEqual(await button(), { text: "Обновить", disabled: false, title: null });
      screenshotDisplay("host-update-after-call");

      await clickToInstall(page);
      await restartedAsNext(host);
    } finally {
      removeFeed();
      service.dev.faults.clear();
      await host.stop();
      await endInstalled();
    }
  });
});
