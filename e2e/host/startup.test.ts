import { describe, it, after, before } from "node:test";
import assert from "node:assert/strict";
import { createServer, type Server } from "node:http";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { launchHost, secondLaunch, makeSandbox, waitFor, sleep, defaultExe, type HostProcess } from "./harness";
import { ensureWindowManager, stopWindowManager, activeWindow, isMinimized, normalHints, x, TrayHost, trayProperty, trayMenu, clickTrayMenu, gdbusCall } from "./desktop";

const hosts: HostProcess[] = [];
async function start(args: string[] = [], sandbox = makeSandbox()): Promise<HostProcess> {
  const host = await launchHost({ args, sandbox });
  hosts.push(host);
  return host;
}
after(async () => {
  for (const h of hosts) await h.stop();
  stopWindowManager();
});

function mainWindow(host: HostProcess) {
  return host.visibleWindows().find((w) => w.width === 1100 && w.height === 720);
}

describe("start-up", () => {
  before(ensureWindowManager);

  it("opens main at its size and limits and runs the embedded page", async () => {
    const host = await start();
    const page = await host.page();
    const win = await waitFor("main to be mapped", () => mainWindow(host));
    assert.equal(win.name, "Vyntra");
    assert.match(normalHints(win.id), /minimum size: 760 by 500/);
    assert.equal(await page.evaluate("document.documentElement.lang"), "ru");
    await waitFor("the bundle to render", () => page.evaluate<boolean>("document.getElementById('root').childElementCount > 0"));
    assert.equal(await page.evaluate("window.__VYNTRA_IPC__.isDesktop"), true);
    assert.deepEqual(await page.invoke("plugin:app|version"), { ok: true, value: "0.23.0" });
  });

  it("refuses inline scripts under the content security policy", async () => {
    const host = await start(["--hidden"]);
    const page = await host.page();
    const ran = await page.evaluate(`new Promise(r => {
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      setTimeout(() => r(window.__inlineRan === true), 200);
    })`);
    assert.equal(ran, false);
    const policy = await page.evaluate<string>("document.querySelector('meta[http-equiv=Content-Security-Policy]').content");
    assert.match(policy, /script-src 'self' 'wasm-unsafe-eval' 'sha256-[A-Za-z0-9+/]{43}='/);
  });

  it("--hidden keeps main unmapped; a second launch shows, raises and focuses it", async () => {
    const host = await start(["--hidden"]);
    await host.page();
    await sleep(500);
    assert.equal(mainWindow(host), undefined);
    const second = await secondLaunch(host, ["--hidden"]);
    assert.equal(second.code, 0);
    const win = await waitFor("main to be mapped", () => mainWindow(host));
    await waitFor("main to be focused", () => activeWindow() === win.id);
  });

  it("neither a run nor a second launch that hands over prints the web view's graphics report", async () => {
    const host = await start(["--hidden"]);
    await host.page();
    const second = await secondLaunch(host, ["--hidden"]);
    assert.equal(second.code, 0);
    for (const [who, output] of [["the first launch", host.stderr], ["the second launch", second.output]] as const) {
      assert.doesNotMatch(output, /qt\.webenginecontext|GL Type:|Init Parameters:/, `${who} printed:\n${output}`);
    }
  });

  it("a second launch restores a minimized main", async () => {
    const host = await start();
    await host.page();
    const win = await waitFor("main", () => mainWindow(host));
    x("xdotool", "windowminimize", win.id);
    await waitFor("main to be minimized", () => isMinimized(win.id));
    assert.equal((await secondLaunch(host)).code, 0);
    await waitFor("main restored", () => !isMinimized(win.id) && mainWindow(host) !== undefined);
    await waitFor("main focused", () => activeWindow() === win.id);
  });

  it("instances with runtime folders of their own each bring back their own window", async () => {
    const first = await start(["--hidden"]);
    const second = await start(["--hidden"]);
    await Promise.all([first.page(), second.page()]);
    assert.equal((await secondLaunch(first)).code, 0);
    await waitFor("the first main to be mapped", () => mainWindow(first));
    await sleep(500);
    assert.equal(mainWindow(second), undefined, "the other instance stays hidden");
    assert.equal((await secondLaunch(second)).code, 0);
    await waitFor("the second main to be mapped", () => mainWindow(second));
    await first.stop();
    // With the first one gone, a launch in its folder starts as the first instance.
    const again = await start(["--hidden"], first.sandbox);
    await again.page();
    assert.equal(again.exitCode, undefined);
  });

  it("closing main hides it; the process and the page keep running", async () => {
    const host = await start();
    const page = await host.page();
    const win = await waitFor("main", () => mainWindow(host));
    await page.evaluate("window.__ticks = 0; setInterval(() => window.__ticks++, 100); 0");
    x("wmctrl", "-i", "-c", win.id);
    await waitFor("main hidden", () => mainWindow(host) === undefined);
    const before = await page.evaluate<number>("window.__ticks");
    await sleep(1500);
    assert.equal(host.exitCode, undefined);
    assert.ok((await page.evaluate<number>("window.__ticks")) - before >= 10, "timers keep running while hidden");
  });
});

describe("windows and rights", () => {
  let host: HostProcess;
  let foreign: Server;
  let foreignUrl = "";
  before(async () => {
    foreign = createServer((_, res) => res.end("<!doctype html><title>elsewhere</title>"));
    await new Promise<void>((r) => foreign.listen(0, "127.0.0.1", () => r()));
    const addr = foreign.address();
    foreignUrl = `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}/`;
    host = await start(["--hidden"]);
  });
  after(() => foreign.close());

  async function openWindow(label: string, url = "index.html?viewer=f1&who=a&when=0&caption=") {
    const main = await host.page();
    return main.invoke("plugin:webview|create_webview_window", {
      options: { label, url, title: "Vyntra — просмотр", width: 400, height: 300, decorations: false },
    });
  }

  it("a viewer window may close itself but not set its title", async () => {
    const label = `viewer-${Date.now()}`;
    assert.deepEqual(await openWindow(label), { ok: true, value: null });
    const viewer = await host.page((u) => u.includes("viewer=f1"));
    assert.deepEqual(await viewer.invoke("plugin:window|set_title", { value: "x" }), {
      ok: false,
      value: "Command plugin:window|set_title not allowed by ACL",
    });
    const own = await viewer.invoke("copy_image", { not: "bytes" });
    assert.equal(own.ok, false);
    assert.doesNotMatch(String(own.value), /not allowed by ACL/);
    void viewer.invoke("plugin:window|close");
    await waitFor("the viewer to close", async () => !(await host.targets()).some((t) => t.url.includes("viewer=f1")));
  });

  it("the title set by the page is the window's title", async () => {
    const main = await host.page();
    assert.deepEqual(await main.invoke("plugin:window|set_title", { value: "Vyntra — 3" }), { ok: true, value: null });
    assert.equal((await main.invoke("plugin:window|set_title", { value: 3 })).ok, false);
    assert.deepEqual(await main.invoke("plugin:window|title"), { ok: true, value: "Vyntra — 3" });
    await main.invoke("plugin:window|show");
    await waitFor("the titled window on the display", () => host.visibleWindows().find((w) => w.name === "Vyntra — 3"));
    await main.invoke("plugin:window|set_title", { value: "Vyntra" });
  });

  it("main may not close itself", async () => {
    const main = await host.page();
    assert.deepEqual(await main.invoke("plugin:window|close"), { ok: false, value: "Command plugin:window|close not allowed by ACL" });
  });

  it("windows labelled viewer or main2 get no grants", async () => {
    for (const label of ["viewer", "main2"]) {
      assert.deepEqual(await openWindow(label, `index.html?probe=${label}`), { ok: true, value: null });
      const page = await host.page((u) => u.includes(`probe=${label}`));
      assert.deepEqual(await page.invoke("plugin:window|set_focus"), {
        ok: false,
        value: "Command plugin:window|set_focus not allowed by ACL",
      });
    }
  });

  it("a window is not navigated to a foreign page and keeps our page's rights", async () => {
    const page = await host.page((u) => u.includes("probe=main2"));
    await page.evaluate(`location.href = ${JSON.stringify(foreignUrl)}; 0`);
    await sleep(1000);
    assert.ok(!(await host.targets()).some((t) => t.url.startsWith(foreignUrl)));
    assert.match(await page.evaluate<string>("location.href"), /^vyntra:\/\/localhost\/index\.html\?probe=main2$/);
    // Still our page in a window without grants: our own commands only.
    assert.deepEqual(await page.invoke("set_unread", { count: 0 }), { ok: true, value: null });
    assert.deepEqual(await page.invoke("plugin:app|version"), { ok: false, value: "Command plugin:app|version not allowed by ACL" });
  });

  it("a window may not show a foreign page", async () => {
    const result = await openWindow(`viewer-${Date.now()}`, foreignUrl);
    assert.equal(result.ok, false);
  });
});

describe("tray, autostart and storage", () => {
  let tray: TrayHost;
  before(async () => {
    tray = await TrayHost.start();
  });
  after(() => tray.stop());

  it("the tray shows main on activation and quits with code 0 with a viewer open", async () => {
    const host = await start(["--hidden"]);
    const main = await host.page();
    const item = await tray.item(host.pid);
    assert.match(trayProperty(item, "ToolTip"), /Vyntra/);
    assert.deepEqual(trayMenu(item).map((e) => e.label), ["Открыть Vyntra", "Выйти"]);
    assert.equal(mainWindow(host), undefined);
    gdbusCall(item.service, item.path, "org.kde.StatusNotifierItem.Activate", "0", "0");
    await waitFor("main shown by the tray", () => mainWindow(host));
    await main.invoke("plugin:webview|create_webview_window", {
      options: { label: `viewer-${Date.now()}`, url: "index.html?viewer=q", title: "v", width: 300, height: 200 },
    });
    await host.page((u) => u.includes("viewer=q"));
    clickTrayMenu(item, "Выйти");
    assert.equal(await host.exited, 0);
  });

  it("the unread count reaches the tray tooltip", async () => {
    const host = await start(["--hidden"]);
    const page = await host.page();
    const item = await tray.item(host.pid);
    assert.deepEqual(await page.invoke("set_unread", { count: 3, tray: null, overlay: null }), { ok: true, value: null });
    assert.match(trayProperty(item, "ToolTip"), /Vyntra — непрочитанных: 3/);
    const bad = await page.invoke("set_unread", { count: -1 });
    assert.equal(bad.ok, false);
    assert.match(trayProperty(item, "ToolTip"), /непрочитанных: 3/);
    assert.deepEqual(await page.invoke("set_unread", { count: 0 }), { ok: true, value: null });
    assert.doesNotMatch(trayProperty(item, "ToolTip"), /непрочитанных/);
    assert.deepEqual(await page.invoke("SET_UNREAD", { count: 0 }), { ok: false, value: "Command SET_UNREAD not found" });
  });

  it("start at login writes an entry that runs the program with --hidden", async () => {
    const host = await start(["--hidden"]);
    const page = await host.page();
    // The client's first start switches it on by itself: let that happen, then start from off.
    await waitFor("the first-run step", async () => (await page.evaluate<boolean>("localStorage.getItem('vyntra.autostart-set') !== null")) || undefined);
    assert.deepEqual(await page.invoke("plugin:autostart|disable"), { ok: true, value: null });
    assert.deepEqual(await page.invoke("plugin:autostart|is_enabled"), { ok: true, value: false });
    assert.deepEqual(await page.invoke("plugin:autostart|enable"), { ok: true, value: null });
    assert.deepEqual(await page.invoke("plugin:autostart|is_enabled"), { ok: true, value: true });
    const entry = readFileSync(join(host.sandbox.env.XDG_CONFIG_HOME, "autostart/ru.tamiska.vyntra.desktop"), "utf8");
    const exec = /^Exec=(.*)$/m.exec(entry)?.[1];
    assert.equal(exec, `${defaultExe} --hidden`);
    assert.deepEqual(await page.invoke("plugin:autostart|disable"), { ok: true, value: null });
    assert.deepEqual(await page.invoke("plugin:autostart|is_enabled"), { ok: true, value: false });
  });

  it("the page's local storage survives a restart", async () => {
    const sandbox = makeSandbox();
    const first = await start(["--hidden"], sandbox);
    const page = await first.page();
    await page.evaluate("localStorage.setItem('vyntra.theme', 'dark'); 0");
    clickTrayMenu(await tray.item(first.pid), "Выйти");
    assert.equal(await first.exited, 0, `exit signal ${first.proc.signalCode}: ${first.stderr.slice(-1500)}`);
    const second = await start(["--hidden"], sandbox);
    const again = await second.page();
    assert.equal(await again.evaluate("localStorage.getItem('vyntra.theme')"), "dark");
  });
});

describe("page dialogs and crashes", () => {
  it("page dialogs show nothing and fail", async () => {
    const host = await start(["--hidden"]);
    const page = await host.page();
    assert.deepEqual(await page.evaluate("[window.confirm('x'), window.prompt('y'), window.alert('z') ?? null]"), [false, null, null]);
  });

  it("a lock left by a crashed instance does not block the next start", async () => {
    const sandbox = makeSandbox();
    const crashed = await start(["--hidden"], sandbox);
    await crashed.page();
    crashed.proc.kill("SIGKILL");
    await crashed.exited;
    const next = await start(["--hidden"], sandbox);
    await next.page();
    assert.equal(next.exitCode, undefined);
  });
});
