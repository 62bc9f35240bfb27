// The real client in the real host against the dev service at the build's fixed address
// (localhost:8443): sign-in and the stored session, notifications and the unread count, the
// viewer window and the theme, downloads through the save dialog, copying pictures to the X
// clipboard and start at login. A second user acts through the service's REST interface.
// Needs an X display, a D-Bus session and an unlocked keyring (scripts/test), xclip and openbox.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync, execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { TestService, type ChatJson, type MessageJson } from "../../devservice/test/harness";
import {
  answerSaveDialog,
  buildDir,
  defaultExe,
  launchHost,
  makeSandbox,
  repoRoot,
  waitFor,
  xdotool,
  type HostProcess,
  type PageSession,
} from "./harness";
import { FakeNotifyd } from "./client-helpers";
import { ensureWindowManager, stopWindowManager, TrayHost, trayProperty, x } from "./desktop";

const SERVICE_PORT = 8443;
const SCREENSHOTS = join(buildDir, "test-logs", "screenshots");
const FIXTURES = join(repoRoot, "devservice", "fixtures");

/** A picture of the whole display, for looking at what the host shows. */
function screenshot(name: string): string {
  mkdirSync(SCREENSHOTS, { recursive: true });
  const path = join(SCREENSHOTS, `${name}.png`);
  execFileSync("import", ["-window", "root", path]);
  return path;
}

/** Width and height from a PNG's header, after checking its signature. */
function pngSize(bytes: Buffer): { width: number; height: number } {
  assert.ok(bytes.length > 24 && bytes.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])), "not a PNG");
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** How many pixels of the PNG `bytes` differ from the picture file `original` (ImageMagick's count). */
function differingPixels(bytes: Buffer, original: string): number {
  const dir = mkdtempSync(join(tmpdir(), "vyntra-clip-"));
  try {
    const copy = join(dir, "copy.png");
    writeFileSync(copy, bytes);
    // 1 % of fuzz: the copy may carry 8 bits per channel where the original has 16.
    const run = spawnSync("compare", ["-metric", "AE", "-fuzz", "1%", original, copy, "null:"], { encoding: "utf8" });
    return Number(run.stderr.trim());
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function clipboardPng(): Buffer | undefined {
  try {
    const targets = execFileSync("xclip", ["-selection", "clipboard", "-t", "TARGETS", "-o"], { encoding: "utf8", timeout: 5000 });
    if (!targets.split("\n").includes("image/png")) return undefined;
    return execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { timeout: 5000 });
  } catch {
    return undefined;
  }
}

/** The centre of the first element matching `selector` (and containing `text`), scrolled into view. */
async function centre(page: PageSession, selector: string, text = ""): Promise<{ x: number; y: number } | undefined> {
  const found = await page.evaluate<{ x: number; y: number } | null>(`(() => {
    const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.includes(${JSON.stringify(text)}));
    if (!el) return null;
    el.scrollIntoView({ block: "center" });
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;
  })()`);
  return found ?? undefined;
}

/** A mouse click through the web view's input pipeline (a trusted event, like the user's). */
async function click(page: PageSession, selector: string, text = "", button: "left" | "right" = "left"): Promise<void> {
  const at = await waitFor(`${selector} ${text}`, () => centre(page, selector, text));
  const base = { x: at.x, y: at.y, button, clickCount: 1 };
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x: at.x, y: at.y });
  await page.send("Input.dispatchMouseEvent", { type: "mousePressed", ...base });
  await page.send("Input.dispatchMouseEvent", { type: "mouseReleased", ...base });
}

function present(page: PageSession, selector: string, text = ""): Promise<boolean> {
  return page.evaluate<boolean>(
    `[...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.includes(${JSON.stringify(text)}))`,
  );
}

function mainWindow(host: HostProcess) {
  return host.visibleWindows().find((w) => w.width === 1100 && w.height === 720);
}

/** Files under `dir` whose bytes contain `text`. */
function filesHolding(dir: string, text: string): string[] {
  const needle = Buffer.from(text);
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name))
    .filter((path) => {
      try {
        return readFileSync(path).includes(needle);
      } catch {
        return false; // a socket or a file that went away
      }
    });
}

/** The secret service's items whose attributes mention `text`, with those attributes. */
function secretItems(text: string): { path: string; attributes: string }[] {
  const found = x("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
    "--method", "org.freedesktop.Secret.Service.SearchItems", "{}");
  const items = [];
  for (const [, path] of found.matchAll(/objectpath '([^']+)'/g)) {
    const attributes = x("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", path,
      "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Item", "Attributes");
    if (attributes.includes(text)) items.push({ path, attributes });
  }
  return items;
}

describe("the client in the host", () => {
  let rest: TestService;
  let notifyd: FakeNotifyd;
  let tray: TrayHost;
  const sandbox = makeSandbox();
  const hosts: HostProcess[] = [];
  let host: HostProcess;
  let page: PageSession;
  let bob = "";
  let direct: ChatJson;

  async function start(): Promise<void> {
    host = await launchHost({ sandbox });
    hosts.push(host);
    page = await host.page();
    await waitFor("main on the display", () => mainWindow(host), 30_000);
  }

  async function bobSends(path: string, raw: Buffer, contentType: string): Promise<MessageJson> {
    const reply = await rest.call<MessageJson>("POST", path, { token: bob, raw, headers: { "Content-Type": contentType } });
    assert.equal(reply.status, 200, reply.raw.toString());
    return reply.json;
  }

  // The keyring belongs to the D-Bus session, which other test files share: no session is
  // taken over from them, and none is left behind.
  const forgetSessions = () => {
    for (const item of secretItems("session-token"))
      x("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", item.path, "--method", "org.freedesktop.Secret.Item.Delete");
  };

  before(async () => {
    forgetSessions();
    // The development build reaches the service at its fixed address and trusts the CA kept in .devservice/.
    rest = await TestService.start({ port: SERVICE_PORT, certDir: join(repoRoot, ".devservice") });
    notifyd = await FakeNotifyd.start();
    tray = await TrayHost.start();
    await ensureWindowManager();
    // Alice starts with everything read, so that the count below is exactly the new message.
    const alice = await rest.login("alice");
    for (const chat of (await rest.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json) {
      if (chat.last_message) await rest.call("POST", `/api/chats/${chat.id}/read`, { token: alice, body: { message_id: chat.last_message.id } });
    }
    const aliceId = (await rest.call<{ id: number }>("GET", "/api/me", { token: alice })).json.id;
    bob = await rest.login("bob");
    const bobChats = (await rest.call<ChatJson[]>("GET", "/api/chats", { token: bob })).json;
    const found = bobChats.find((c) => c.kind === "direct" && c.members.includes(aliceId));
    assert.ok(found, "the direct chat of alice and bob");
    direct = found;
  });

  after(async () => {
    for (const h of hosts) await h.stop();
    forgetSessions();
    tray?.stop();
    notifyd?.stop();
    stopWindowManager();
    await rest?.close();
    rmSync(sandbox.home, { recursive: true, force: true });
  });

  it("signs in on the login screen, keeps the token in the keyring only, and starts signed in next time", { timeout: 180_000 }, async () => {
    await start();
    await waitFor("the login screen", () => present(page, ".login .login-card h1", "Vyntra"), 30_000);
    assert.equal(await page.evaluate("document.querySelector('.login .muted').textContent"), "Вход по нику и паролю, которые тебе прислали");
    assert.equal(mainWindow(host)?.name, "Vyntra");
    assert.deepEqual(await page.invoke("plugin:credentials|read"), { ok: true, value: null });
    screenshot("host-login");

    // Typed on the keyboard: the nick field has the focus when the screen shows.
    const win = mainWindow(host)!;
    xdotool("windowactivate", "--sync", win.id);
    await waitFor("the nick field's focus", () => page.evaluate<boolean>("document.activeElement?.placeholder === 'Ник' && document.hasFocus()"));
    xdotool("type", "--delay", "30", "alice");
    xdotool("key", "Tab");
    xdotool("type", "--delay", "30", "demo");
    xdotool("key", "Return");
    await waitFor("the signed-in layout", () => present(page, ".app .conn.online"), 30_000);
    await waitFor("the chat list", () => present(page, ".chat-item"));

    const read = await page.invoke("plugin:credentials|read");
    assert.equal(read.ok, true);
    const token = read.value as string;
    assert.equal(typeof token, "string");
    const me = await rest.call<{ nick: string }>("GET", "/api/me", { token });
    assert.deepEqual([me.status, me.json.nick], [200, "alice"]);
    const stored = await page.evaluate<string[]>("Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k))");
    assert.ok(!stored.some((entry) => entry.includes(token) || entry.startsWith("vyntra.token=")), stored.join("\n"));
    assert.equal(secretItems("session-token").length, 1, "one keyring entry holds the session");
    assert.ok(!host.stderr.includes("this run only"), `the secret service was not used:\n${host.stderr}`);
    // The first start also turned start at login on, once.
    assert.equal(await page.evaluate("localStorage.getItem('vyntra.autostart-set')"), "1");
    assert.ok(existsSync(join(sandbox.env.XDG_CONFIG_HOME, "autostart/ru.tamiska.vyntra.desktop")));

    // Ended by SIGTERM, as at the end of the desktop session: a clean quit that keeps what the page
    // stored a moment ago (the first-run flag), so start at login is not forced on again.
    await host.stop();
    assert.equal(host.exitCode, 0, `ended by ${host.proc.signalCode}`);
    assert.ok(!host.stderr.includes(token), "the token must never be logged");
    assert.deepEqual(filesHolding(sandbox.home, token), [], "the token is in no file of the user's profile");
    await start();
    await waitFor("the page's root", () => page.evaluate<boolean>("document.getElementById('root').childElementCount > 0"), 30_000);
    assert.equal(await present(page, ".login"), false, "no login screen after a restart");
    assert.equal(await present(page, ".app"), true);
    await waitFor("the session online again", () => present(page, ".app .conn.online"), 30_000);
    // A message for a chat the page does not know yet only reloads the list: wait for the list.
    await waitFor("the chat list again", () => present(page, ".chat-item", "Боб"));
    assert.equal(await present(page, ".login"), false);
    assert.equal(await page.evaluate("localStorage.getItem('vyntra.autostart-set')"), "1");
  });

  it("a press on the own-user button before the service's ready opens nothing, also when the user's record arrives", { timeout: 120_000 }, async () => {
    await host.stop();
    // The stored session shows the layout at once; the socket, and with it `ready`, comes late.
    await rest.call("POST", "/__control/faults", { body: { path: "/api/ws", delay_ms: 4000, times: 1 } });
    try {
      await start();
      await waitFor("the layout before ready", () => present(page, ".side-head .me .me-name", "…"), 30_000);
      await click(page, ".side-head .me");
      assert.equal(await present(page, ".side-head .me .me-name", "…"), true, "the press came before ready");
      await waitFor("ready", () => present(page, ".side-head .me .me-name", "Алиса"), 30_000);
      await waitFor("the session online", () => present(page, ".app .conn.online"));
      await page.evaluate("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))");
      assert.equal(await present(page, ".modal-settings"), false, "the settings opened unasked");
      screenshot("host-after-ready");
    } finally {
      await rest.call("DELETE", "/__control/faults");
    }
    // A press now opens them.
    await click(page, ".side-head .me");
    await waitFor("the settings", () => present(page, ".modal-settings"));
    await click(page, ".modal-settings .modal-head button");
    await waitFor("the settings closed", async () => !(await present(page, ".modal-settings")));
  });

  it("a message from another user raises a desktop notification and the unread count", { timeout: 120_000 }, async () => {
    const item = await tray.item(host.pid);
    assert.doesNotMatch(trayProperty(item, "ToolTip"), /непрочитанных/);
    const text = `Привет из теста ${Date.now()}`;
    await rest.say(bob, direct.id, text);
    const call = await waitFor("the notification", () => notifyd.calls.find((c) => c.body === text));
    assert.deepEqual([call.app_name, call.summary], ["Vyntra", "Боб"]);
    await waitFor("the window title with the count", () => mainWindow(host)?.name === "Vyntra (1)");
    assert.match(trayProperty(item, "ToolTip"), /Vyntra — непрочитанных: 1/);
    await waitFor("the chat's badge", () => present(page, ".chat-item .badge", "1"));

    // Opening the chat in the focused window reads it: the count goes away everywhere.
    xdotool("windowactivate", "--sync", mainWindow(host)!.id);
    await click(page, ".chat-item", "Боб");
    await waitFor("the message in the open chat", () => present(page, ".messages", text));
    await waitFor("the title without a count", () => mainWindow(host)?.name === "Vyntra", 30_000);
    await waitFor("the tray without a count", () => !/непрочитанных/.test(trayProperty(item, "ToolTip")));
    screenshot("host-chat");
  });

  it("downloads a file through the save dialog with its progress, and the bytes are the service's", { timeout: 120_000 }, async () => {
    const content = randomBytes(24 * 1024 * 1024 + 5);
    const sent = await bobSends(`/api/chats/${direct.id}/files?name=data.bin`, content, "application/octet-stream");
    await waitFor("the file in the chat", () => present(page, `[data-id="${sent.id}"] .file-box`, "data.bin"));
    // Every state of the card while it downloads: its progress bar and its status line.
    await page.evaluate(`(() => {
      const box = document.querySelector('[data-id="${sent.id}"] .file-box');
      window.__progress = [];
      const note = () => {
        const bar = box.querySelector('.file-progress > div');
        window.__progress.push({ width: bar ? parseFloat(bar.style.width) : null, status: box.querySelector('.file-info .small').textContent });
      };
      new MutationObserver(note).observe(box, { subtree: true, childList: true, characterData: true, attributes: true });
      return 0;
    })()`);
    const saved = join(sandbox.home, "saved-data.bin");
    await click(page, `[data-id="${sent.id}"] .file-actions button`, "Скачать");
    await answerSaveDialog(host, saved);
    await waitFor("the download to finish", () => present(page, `[data-id="${sent.id}"] .file-actions`, "Показать в папке"), 60_000);
    assert.ok(readFileSync(saved).equals(content), "the saved bytes are the service's");
    assert.ok(!existsSync(`${saved}.part`));
    const states = await page.evaluate<{ width: number | null; status: string }[]>("window.__progress");
    const widths = states.map((s) => s.width).filter((w): w is number => w !== null);
    assert.ok(widths.length > 0, `the progress bar showed: ${JSON.stringify(states)}`);
    assert.deepEqual(widths, [...widths].sort((a, b) => a - b), "progress only grows");
    assert.ok(states.some((s) => / из 24,0 МБ$/.test(s.status)), JSON.stringify(states));
    assert.match(states.at(-1)!.status, /^24,0 МБ/);
    assert.equal(await present(page, `[data-id="${sent.id}"] .file-error`), false);
  });

  it("a viewer window shows the picture, follows the theme chosen in the settings, copies it and closes on Escape", { timeout: 180_000 }, async () => {
    const picture = join(FIXTURES, "example-article.png");
    const png = readFileSync(picture);
    const boundary = `----vyntra${Date.now()}`;
    const raw = Buffer.concat([
      Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="image"; filename="photo.png"\r\nContent-Type: image/png\r\n\r\n`),
      png,
      Buffer.from(`\r\n--${boundary}\r\nContent-Disposition: form-data; name="caption"\r\n\r\nЗакат\r\n--${boundary}--\r\n`),
    ]);
    const sent = await bobSends(`/api/chats/${direct.id}/images`, raw, `multipart/form-data; boundary=${boundary}`);
    const file = (JSON.parse(sent.body) as { file: string }).file;
    await waitFor("the picture in the chat", () => page.evaluate<boolean>(`!!document.querySelector('[data-id="${sent.id}"] .image-box img')?.complete`));

    // "Копировать картинку" of the message menu puts the picture on the X clipboard as PNG.
    assert.deepEqual(await page.invoke("plugin:clipboard-manager|write_text", { text: "before" }), { ok: true, value: null });
    await click(page, `[data-id="${sent.id}"] .image-box`, "", "right");
    await click(page, ".ctx-menu button", "Копировать картинку");
    const copied = await waitFor("a PNG on the clipboard", () => clipboardPng());
    assert.deepEqual(pngSize(copied), { width: 120, height: 63 });
    assert.equal(differingPixels(copied, picture), 0, "the clipboard holds the sent picture");

    // A click on the picture opens it in a viewer window of its own.
    await click(page, `[data-id="${sent.id}"] .image-box`);
    const viewer = await host.page((u) => u.includes(`viewer=${encodeURIComponent(file)}`));
    await waitFor("the viewer's picture", () => viewer.evaluate<boolean>("document.querySelector('.viewer img')?.naturalWidth === 120"));
    assert.match(await viewer.evaluate<string>("document.querySelector('.viewer-bar').textContent"), /^Боб · /);
    assert.equal(await viewer.evaluate("document.querySelector('.viewer-caption').textContent"), "Закат");
    const viewerWindow = await waitFor("the viewer on the display", () => host.visibleWindows().find((w) => w.name === "Vyntra — просмотр"));
    screenshot("host-viewer");

    // The theme chosen in the main window's settings reaches the open viewer.
    const themeOf = (p: PageSession) => p.evaluate<string | null>("document.documentElement.getAttribute('data-theme')");
    xdotool("windowactivate", "--sync", mainWindow(host)!.id);
    await click(page, ".side-head .me");
    await click(page, ".set-nav button", "Приложение");
    for (const [label, theme] of [["Тёмная", "dark"], ["Светлая", "light"], ["Как в системе", null]] as const) {
      await click(page, ".seg[aria-label='Тема'] button", label);
      assert.equal(await themeOf(page), theme);
      await waitFor(`the viewer in the ${theme ?? "system"} theme`, async () => (await themeOf(viewer)) === theme);
    }
    assert.equal(await page.evaluate("localStorage.getItem('vyntra.theme')"), null);
    await click(page, ".modal-settings .modal-head button");

    // The viewer's own menu copies its picture; Escape then closes the window.
    await page.invoke("plugin:clipboard-manager|write_text", { text: "between" });
    xdotool("windowactivate", "--sync", viewerWindow.id);
    await click(viewer, ".viewer img", "", "right");
    await click(viewer, ".ctx-menu button", "Копировать картинку");
    await waitFor("the copied note", () => present(viewer, ".viewer-note", "Скопировано"));
    const fromViewer = await waitFor("a PNG on the clipboard", () => clipboardPng());
    assert.deepEqual(pngSize(fromViewer), { width: 120, height: 63 });
    assert.equal(differingPixels(fromViewer, picture), 0, "the clipboard holds the viewer's picture");
    await waitFor("the viewer's focus", () => viewer.evaluate<boolean>("document.hasFocus()"));
    xdotool("key", "Escape");
    await waitFor("the viewer to close itself", async () => !(await host.targets()).some((t) => t.url.includes("viewer=")));
    await waitFor("the viewer off the display", () => !host.visibleWindows().some((w) => w.name === "Vyntra — просмотр"));
    assert.ok(mainWindow(host), "main stays");
  });

  it("start at login switched in the settings writes and removes the autostart entry", { timeout: 120_000 }, async () => {
    const entry = join(sandbox.env.XDG_CONFIG_HOME, "autostart/ru.tamiska.vyntra.desktop");
    await click(page, ".side-head .me");
    await click(page, ".set-nav button", "Приложение");
    const switchOn = () =>
      page.evaluate<string | null>(`document.querySelector('[role=switch][aria-label="Запускать при входе в систему"]')?.getAttribute('aria-checked') ?? null`);
    // The first start turned it on.
    await waitFor("the switch on", async () => (await switchOn()) === "true");
    await click(page, "[role=switch][aria-label='Запускать при входе в систему']");
    await waitFor("the switch off", async () => (await switchOn()) === "false");
    await waitFor("the entry removed", () => !existsSync(entry));
    await click(page, "[role=switch][aria-label='Запускать при входе в систему']");
    await waitFor("the switch on again", async () => (await switchOn()) === "true");
    const written = await waitFor("the entry written", () => (existsSync(entry) ? readFileSync(entry, "utf8") : undefined));
    assert.equal(/^Exec=(.*)$/m.exec(written)?.[1], `${defaultExe} --hidden`);
    assert.deepEqual(await page.invoke("plugin:autostart|is_enabled"), { ok: true, value: true });
    // The application page as it stands on this desktop, in both themes.
    const theme = () => page.evaluate<string | null>(`document.documentElement.getAttribute("data-theme")`);
    screenshot("host-settings-app-light");
    await click(page, "[role=radio]", "Тёмная");
    await waitFor("the dark theme", async () => (await theme()) === "dark");
    screenshot("host-settings-app-dark");
    await click(page, "[role=radio]", "Как в системе");
    await waitFor("the system's theme again", async () => (await theme()) === null);
    await click(page, ".modal-settings .modal-head button");
  });

  it("signing out takes the token out of the keyring, and the next start shows the login screen", { timeout: 120_000 }, async () => {
    const token = (await page.invoke("plugin:credentials|read")).value as string;
    await click(page, ".side-head .me");
    await click(page, ".set-nav button", "Аккаунт");
    await click(page, ".set-page button.danger", "Выйти");
    await click(page, ".ask .ask-actions button.danger", "Выйти");
    await waitFor("the login screen", () => present(page, ".login .login-card"));
    assert.deepEqual(await page.invoke("plugin:credentials|read"), { ok: true, value: null });
    assert.deepEqual(secretItems("session-token"), []);
    assert.equal((await rest.call("GET", "/api/me", { token })).status, 401, "the service ended the session");
    await host.stop();
    await start();
    await waitFor("the login screen after a restart", () => present(page, ".login .login-card"), 30_000);
  });

  it("no run above printed a TLS error: the service, its pictures and the viewer window pass the certificate check at once", () => {
    const errors = hosts.flatMap((h) => h.stderr.split("\n")).filter((line) => /handshake failed|net_error|ssl_client_socket/i.test(line));
    assert.ok(hosts.length > 1);
    assert.deepEqual(errors, []);
  });
});
