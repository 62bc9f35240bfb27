// The host's plugins as the page uses them: notifications reach the desktop
// notification service, the save dialog admits the one path the user picked,
// and the session token lives in the secret service across a restart.
// Needs an X display, a D-Bus session and an unlocked keyring (scripts/test).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { answerSaveDialog, defaultExe, launchHost, xdotool, makeSandbox, repoRoot, startInvoke, waitFor, type HostProcess, type PageSession } from "./harness.ts";
import { FakeNotifyd } from "./client-helpers.ts";

function writeFile(page: PageSession, path: string, bytes: number[]): Promise<{ ok: boolean; value: unknown }> {
  return page.evaluate(
    `window.__VYNTRA_IPC__.invoke('plugin:fs|write_file', new Uint8Array(${JSON.stringify(bytes)}),` +
      ` {headers: {path: encodeURIComponent(${JSON.stringify(path)})}})` +
      `.then(v => ({ok: true, value: v}), e => ({ok: false, value: e}))`,
  );
}

let notifyd: FakeNotifyd;
const hosts: HostProcess[] = [];

before(async () => {
  notifyd = await FakeNotifyd.start();
});

after(async () => {
  for (const host of hosts) await host.stop();
  notifyd?.stop();
});

async function start(sandbox = makeSandbox()): Promise<{ host: HostProcess; page: PageSession }> {
  const host = await launchHost({ sandbox });
  hosts.push(host);
  const page = await host.page();
  return { host, page };
}

test("a notification made by the page reaches the desktop service as plain text", { timeout: 90_000 }, async () => {
  const { host, page } = await start();
  assert.deepEqual(await page.invoke("plugin:notification|is_permission_granted"), { ok: true, value: true });
  const title = "Анна <b>&</b>";
  const body = `Привет <i>мир</i> & "всем" 'тут'`;
  await page.evaluate(`(new Notification(${JSON.stringify(title)}, {title: ${JSON.stringify(title)}, body: ${JSON.stringify(body)}}), true)`);
  const call = await waitFor("the notification", () => notifyd.calls.find((c) => c.summary === title));
  assert.equal(call.app_name, "Vyntra");
  // The service renders body markup, so the body arrives escaped; the summary is plain text by the protocol.
  assert.equal(call.body, "Привет &lt;i&gt;мир&lt;/i&gt; &amp; &quot;всем&quot; &apos;тут&apos;");
  await host.stop();
});

test("the save dialog admits the picked path only; other paths are refused", { timeout: 90_000 }, async () => {
  const sandbox = makeSandbox();
  const { host, page } = await start(sandbox);
  const folder = join(sandbox.home, "saved");
  mkdirSync(folder);
  // Typed by xdotool, which drops letters outside the keyboard map: plain letters, with characters that need encoding.
  const picked = join(folder, "shot 1%#.png");
  const other = join(folder, "other.png");

  const settled = await startInvoke(
    page,
    "save",
    `window.__VYNTRA_IPC__.invoke('plugin:dialog|save', {options: {defaultPath: '../../etc/vyntra-1', filters: [{name: 'Картинка', extensions: ['png']}]}})`,
  );
  await answerSaveDialog(host, picked);
  const answer = await waitFor("the dialog's answer", () => settled());
  assert.deepEqual(answer, { ok: true, value: picked });

  assert.deepEqual(await writeFile(page, picked, [1, 2, 3, 250]), { ok: true, value: null });
  assert.deepEqual([...readFileSync(picked)], [1, 2, 3, 250]);

  for (const refused of [other, `${folder}/../shot 1%#.png`, join(sandbox.home, ".bashrc"), "/etc/vyntra-1"]) {
    const result = await writeFile(page, refused, [9]);
    assert.deepEqual(result, { ok: false, value: `path not allowed: ${refused}` }, refused);
    assert.equal(existsSync(refused), false, refused);
  }
  // The same file under another spelling is still the picked one.
  assert.deepEqual(await writeFile(page, `${folder}/./../saved/shot 1%#.png`, [7]), { ok: true, value: null });
  assert.deepEqual([...readFileSync(picked)], [7]);
  await host.stop();
});

test("the session token survives a restart and a viewer window cannot write it", { timeout: 90_000 }, async () => {
  const sandbox = makeSandbox();
  const token = `tok-${Date.now()}-${Math.random().toString(36).slice(2)}`;
  let { host, page } = await start(sandbox);
  assert.deepEqual(await page.invoke("plugin:credentials|write", { token }), { ok: true, value: null });
  assert.deepEqual(await page.invoke("plugin:credentials|read"), { ok: true, value: token });
  await host.stop();
  assert.ok(!host.stderr.includes(token), "the token must never be logged");
  assert.ok(!host.stderr.includes("this run only"), `the secret service was not used:\n${host.stderr}`);

  ({ host, page } = await start(sandbox));
  assert.deepEqual(await page.invoke("plugin:credentials|read"), { ok: true, value: token });

  const label = `viewer-${Date.now()}`;
  const created = await page.invoke("plugin:webview|create_webview_window", {
    options: { label, url: "index.html?viewer=f1&who=A&when=0&caption=" },
  });
  assert.deepEqual(created, { ok: true, value: null });
  const viewer = await host.page((url) => url.includes("viewer=f1"));
  assert.deepEqual(await viewer.invoke("plugin:credentials|read"), { ok: true, value: token });
  assert.deepEqual(await viewer.invoke("plugin:credentials|write", { token: "stolen" }), {
    ok: false,
    value: "Command plugin:credentials|write not allowed by ACL",
  });
  assert.deepEqual(await viewer.invoke("plugin:credentials|remove"), {
    ok: false,
    value: "Command plugin:credentials|remove not allowed by ACL",
  });
  assert.deepEqual(await page.invoke("plugin:credentials|read"), { ok: true, value: token });

  assert.deepEqual(await page.invoke("plugin:credentials|remove"), { ok: true, value: null });
  assert.deepEqual(await page.invoke("plugin:credentials|read"), { ok: true, value: null });
  await host.stop();
  assert.ok(!host.stderr.includes(token), "the token must never be logged");
});

/** Host processes (not their web engine helpers) that were started with this debugging port. */
function hostsOnPort(port: number, exe: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (realpathSync(`/proc/${entry}/exe`) !== realpathSync(exe)) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environ.includes(`QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:${port}`)) found.push(Number(entry));
    } catch {
      /* gone or not ours to read */
    }
  }
  return found;
}

test("restart starts the program again once the old process has ended", { timeout: 90_000 }, async () => {
  const { host, page } = await start();
  const exe = defaultExe;
  await startInvoke(page, "restart", "window.__VYNTRA_IPC__.invoke('plugin:process|restart')");
  assert.equal(await host.exited, 0);
  // The new process inherits the environment, debugging port setting included.
  const restarted = await waitFor("the restarted process", () => {
    const pids = hostsOnPort(host.debugPort, exe).filter((pid) => pid !== host.pid);
    return pids.length ? pids : undefined;
  });
  try {
    assert.equal(restarted.length, 1);
    // It inherited none of the old process's sockets, so it could open the same debugging port.
    const again = await host.page();
    assert.equal(await again.evaluate("typeof window.__VYNTRA_IPC__"), "object");
    // It runs as the instance itself (it did not hand over to the old one and end): its window shows.
    await waitFor("the restarted program's window", () => {
      try {
        return xdotool("search", "--onlyvisible", "--pid", String(restarted[0]), "--name", "Vyntra") || undefined;
      } catch {
        return undefined;
      }
    });
  } finally {
    for (const pid of restarted) process.kill(pid, "SIGTERM");
  }
});

test("the opener hands allowed addresses, clicked new-window links and revealed files to the desktop", { timeout: 90_000 }, async () => {
  const sandbox = makeSandbox();
  // A stand-in for the desktop's opener that records what it was asked to open.
  const bin = join(sandbox.home, "bin");
  const log = join(sandbox.home, "opened.log");
  mkdirSync(bin);
  // It has no handler for folders named "no-handler" and says so, as xdg-open does.
  const opener = [
    "#!/bin/sh",
    `case "$1" in *no-handler*) echo "xdg-open: no method available for opening '$1'" >&2; exit 3;; esac`,
    `printf '%s\\n' "$@" >> '${log}'`,
  ];
  writeFileSync(join(bin, "xdg-open"), opener.join("\n") + "\n", { mode: 0o755 });
  const host = await launchHost({ sandbox, env: { PATH: `${bin}:${process.env.PATH ?? ""}` } });
  hosts.push(host);
  const page = await host.page();
  const opened = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);

  for (const url of ["file:///etc/passwd", "javascript:alert(1)", "vyntra://localhost/index.html"]) {
    assert.deepEqual(await page.invoke("plugin:opener|open_url", { url }), { ok: false, value: `url not allowed: ${url}` });
  }
  assert.deepEqual(await page.invoke("plugin:opener|open_url", { url: "mailto:someone@example.com" }), { ok: true, value: null });
  await waitFor("mailto to be opened", () => opened().includes("mailto:someone@example.com"));

  // A link that opens a new window goes to the opener; one that stays in the page does not.
  const clicked = await page.evaluate<boolean[]>(`(() => {
    const make = (href, target) => { const a = document.createElement('a'); a.href = href; if (target) a.target = target; document.body.append(a); return a; };
    const results = [];
    for (const [href, target] of [['https://example.com/new', '_blank'], ['https://example.com/same', ''], ['file:///etc/hosts', '_blank']]) {
      const a = make(href, target);
      const e = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
      if (!target) a.addEventListener('click', (ev) => ev.preventDefault());
      a.dispatchEvent(e);
      results.push(e.defaultPrevented);
      a.remove();
    }
    return results;
  })()`);
  assert.deepEqual(clicked, [true, true, false]);
  await waitFor("the clicked link to be opened", () => opened().includes("https://example.com/new"));

  // No file manager on the bus: the file's folder is opened instead.
  const file = join(sandbox.home, "downloaded.txt");
  writeFileSync(file, "x");
  assert.deepEqual(await page.invoke("plugin:opener|reveal_item_in_dir", { path: file }), { ok: true, value: null });
  await waitFor("the folder to be opened", () => opened().includes(`file://${sandbox.home}`));
  assert.ok(!opened().some((u) => u.includes("/same") || u.startsWith("file:///etc")), opened().join("\n"));

  // The folder's opener fails: the answer is a failure carrying the opener's own words.
  const stranded = join(sandbox.home, "no-handler");
  mkdirSync(stranded);
  writeFileSync(join(stranded, "downloaded.txt"), "x");
  assert.deepEqual(await page.invoke("plugin:opener|reveal_item_in_dir", { path: join(stranded, "downloaded.txt") }), {
    ok: false,
    value: `failed to open ${stranded}: xdg-open: no method available for opening 'file://${stranded}'`,
  });
  await host.stop();
});

test("clipboard text written by the page is read back", { timeout: 90_000 }, async () => {
  const { host, page } = await start();
  const text = "Привет <мир> & 🙂\nвторая строка";
  assert.deepEqual(await page.invoke("plugin:clipboard-manager|write_text", { text }), { ok: true, value: null });
  assert.deepEqual(await page.invoke("plugin:clipboard-manager|read_text"), { ok: true, value: text });
  await host.stop();
});

/** The host's resident memory now and at its peak since the last reset, in KiB (from /proc). */
function residentKiB(pid: number): { now: number; peak: number } {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? NaN);
  return { now: field("VmRSS"), peak: field("VmHWM") };
}

test("copy_image of hostile pictures answers with an error and the host's memory stays put", { timeout: 90_000 }, async () => {
  const { host, page } = await start();
  const data = join(repoRoot, "host", "tests", "data");
  // A GIF of 35 bytes whose logical screen is 11600 x 11600: its pixels would need just over 512 MiB.
  const gif = Buffer.from("GIF89a\x50\x2d\x50\x2d\x80\0\0\xff\0\0\0\0\xff,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", "latin1");
  const cases = [
    // A chunk whose length asks for about 1.6 GB.
    { name: "a chunk longer than the file", bytes: readFileSync(join(data, "png_chunk_past_end.png")), text: /damaged image/, growthMiB: 64 },
    { name: "a GIF screen beyond the limit", bytes: gif, text: /^image too large: 11600x11600 pixels/, growthMiB: 8 },
  ];
  for (const { name, bytes, text, growthMiB: most } of cases) {
    const before = residentKiB(host.pid);
    // Peak since now: writing 5 to clear_refs resets the high-water mark.
    writeFileSync(`/proc/${host.pid}/clear_refs`, "5");
    const answer = await page.evaluate<{ ok: boolean; value: unknown }>(
      `(() => { const b = atob(${JSON.stringify(bytes.toString("base64"))}); const a = new Uint8Array(b.length);` +
        ` for (let i = 0; i < b.length; i++) a[i] = b.charCodeAt(i);` +
        ` return window.__VYNTRA_IPC__.invoke('copy_image', a).then(v => ({ok: true, value: v}), e => ({ok: false, value: e})); })()`,
    );
    assert.equal(answer.ok, false, name);
    assert.match(String(answer.value), text, name);
    const growthMiB = (residentKiB(host.pid).peak - before.now) / 1024;
    assert.ok(growthMiB < most, `${name}: the host grew by ${growthMiB.toFixed(1)} MiB`);
  }
  await host.stop();
});
