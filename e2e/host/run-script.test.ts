// The README's "try it" command: scripts/run starts the dev service and the
// client, and leaves nothing behind when it is stopped.
import { afterEach, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { request as httpsRequest } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, makeSandbox, PageSession, repoRoot, sleep, waitFor } from "./harness";
import { click, signIn, waitForElement } from "./client-helpers";

/** A call to the dev service that scripts/run started, as a client of its REST interface. */
function serviceCall<T = unknown>(method: string, path: string, body?: unknown, token?: string): Promise<T> {
  const ca = readFileSync(join(repoRoot, ".devservice", "ca.pem"));
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  return new Promise((resolve, reject) => {
    const req = httpsRequest(`https://localhost:${PORT}${path}`, { method, headers, ca }, (res) => {
      let text = "";
      res.on("data", (d) => (text += String(d)));
      res.on("end", () =>
        res.statusCode === 200 ? resolve(JSON.parse(text) as T) : reject(new Error(`${method} ${path}: ${res.statusCode} ${text}`)),
      );
    });
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

const PORT = 8443;

interface RunOptions {
  env?: Record<string, string | undefined>;
  /** A process group of its own, as a terminal gives the command it runs (Ctrl+C reaches the whole group). */
  terminal?: boolean;
}

function runScript(marker: string, extraEnv: Record<string, string | undefined> = {}, options: RunOptions = {}) {
  const sandbox = makeSandbox();
  const env: Record<string, string | undefined> = {
    ...process.env,
    ...sandbox.env,
    VYNTRA_RUN_SKIP_BUILD: "1",
    VYNTRA_RUN_TEST_MARK: marker,
    // Every run starts from nothing kept: no service data, no program files, no keyring.
    VYNTRA_RUN_DIR: runFolder(),
    ...extraEnv,
  };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  const child = spawn(join(repoRoot, "scripts/run"), [], {
    cwd: repoRoot,
    env,
    stdio: ["ignore", "pipe", "pipe"],
    detached: options.terminal ?? false,
  });
  let output = "";
  child.stdout.on("data", (d) => (output += String(d)));
  child.stderr.on("data", (d) => (output += String(d)));
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  return { child, exited, output: () => output, sandbox };
}

/** A folder of its own for what a run keeps (the dev service's data, the program's files, the keyring). */
function runFolder(): string {
  return mkdtempSync(join(tmpdir(), "vyntra-run-data-"));
}

/** Waits for the client's main page through its debugging port. */
async function clientPage(debugPort: number): Promise<PageSession> {
  const target = await waitFor(
    "the client's page",
    async () => {
      try {
        const list = (await (await fetch(`http://127.0.0.1:${debugPort}/json/list`)).json()) as { type: string; url: string }[];
        return list.find((t) => t.type === "page" && t.url === "vyntra://localhost/index.html");
      } catch {
        return undefined;
      }
    },
    90_000,
  );
  return PageSession.open(target as Parameters<typeof PageSession.open>[0]);
}

/** The dev service's own process: the one listening on the service port. */
function servicePid(port = PORT): number | undefined {
  const line = execFileSync("ss", ["-Htlnp", `sport = :${port}`], { encoding: "utf8" });
  const pid = /pid=(\d+)/.exec(line)?.[1];
  return pid ? Number(pid) : undefined;
}

/** Every file below `dir`, relative to it. */
function filesBelow(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => !entry.isDirectory())
    .map((entry) => join(entry.parentPath, entry.name).slice(dir.length + 1));
}

/** Every live process that inherited the marker, whatever session or group it moved to. */
function markedProcesses(marker: string): number[] {
  const found: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, "latin1");
      if (env.split("\0").includes(`VYNTRA_RUN_TEST_MARK=${marker}`)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found.filter((pid) => pid !== process.pid);
}

function listen(port: number): Promise<Server> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

test("scripts/run: SIGTERM ends the client and the whole dev service and frees the port", async () => {
  const marker = `run-${process.pid}-${Date.now()}`;
  const run = runScript(marker);
  await waitFor("the dev service banner", () => run.output().includes("dev service on https://localhost:"), 60000);
  await waitFor("the client process", () =>
    markedProcesses(marker).some((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("host/vyntra");
      } catch {
        return false;
      }
    }),
  );
  run.child.kill("SIGTERM");
  const code = await run.exited;
  assert.notEqual(code, 0);
  await waitFor("no process of the script left", () => markedProcesses(marker).length === 0, 15000);
  const server = await waitFor("the port to be free", async () => {
    try {
      return await listen(PORT);
    } catch {
      return undefined;
    }
  });
  server.close();
});

test("scripts/run: a taken port stops it before anything starts, naming the holder", async () => {
  const holder = await listen(PORT);
  try {
    const marker = `run-taken-${process.pid}-${Date.now()}`;
    const run = runScript(marker);
    const code = await run.exited;
    assert.notEqual(code, 0);
    assert.match(run.output(), /port 8443 is already taken by "node"/);
    assert.doesNotMatch(run.output(), /dev service on/);
    await sleep(200);
    assert.deepEqual(markedProcesses(marker), []);
  } finally {
    holder.close();
  }
});

test("scripts/run: a taken port is refused before set-up and build, with the setting that moves it", async () => {
  // Stand-ins for the build tools record whether set-up or build ran at all.
  const tools = mkdtempSync(join(tmpdir(), "vyntra-run-tools-"));
  const calls = join(tools, "calls");
  for (const tool of ["npm", "npx", "cmake", "apt-get", "sudo"]) {
    writeFileSync(join(tools, tool), `#!/bin/sh\necho ${tool} >> ${calls}\nexit 1\n`);
    chmodSync(join(tools, tool), 0o755);
  }
  try {
    for (const [port, setting] of [[PORT, /\(VYNTRA_DEV_PORT\b/], [7880, /\(VYNTRA_MEDIA_HOST\b/]] as const) {
      const holder = await listen(port);
      try {
        const run = runScript(`run-early-${port}-${process.pid}`, { VYNTRA_RUN_SKIP_BUILD: undefined, PATH: `${tools}:${process.env.PATH}` });
        assert.notEqual(await run.exited, 0);
        assert.match(run.output(), new RegExp(`port ${port} is already taken by "node"`));
        assert.match(run.output(), setting);
        assert.equal(existsSync(calls) ? readFileSync(calls, "utf8") : "", "", `set-up or build ran for port ${port}`);
      } finally {
        holder.close();
      }
    }
  } finally {
    rmSync(tools, { recursive: true, force: true });
  }
});

/** The /tmp folders xvfb-run makes for its authority file. */
const xvfbRunFolders = () => readdirSync(tmpdir()).filter((name) => name.startsWith("xvfb-run."));

/** The attributes of every item in scripts/run's keyring, read through a session bus and a keyring daemon of their own. */
function keyringItems(runDir: string): string[] {
  const script = `XDG_DATA_HOME="$1" gnome-keyring-daemon --unlock --components=secrets <"$1/password" >/dev/null 2>&1
for item in $(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \\
    --method org.freedesktop.Secret.Service.SearchItems "{}" | grep -o "/org/freedesktop/secrets/collection/[A-Za-z0-9_/]*"); do
  gdbus call --session --dest org.freedesktop.secrets --object-path "$item" \\
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Item Attributes
done`;
  const out = execFileSync("dbus-run-session", ["--", "sh", "-c", script, "sh", join(runDir, "keyring")], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  return out.split("\n").filter((line) => line.trim() !== "");
}

test("scripts/run without a display: a virtual one, said to be for automation, whose keyring keeps the sign-in", { timeout: 240_000 }, async () => {
  const foldersBefore = new Set(xvfbRunFolders());
  // This test's sign-in is the only one the keyring holds.
  const runDir = runFolder();
  const marker = `run-virtual-${process.pid}-${Date.now()}`;
  const debugPort = await freePort();
  const run = runScript(marker, {
    DISPLAY: undefined,
    WAYLAND_DISPLAY: undefined,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    VYNTRA_RUN_DIR: runDir,
  });
  const page = await clientPage(debugPort);
  assert.match(run.output(), /virtual X display \(:\d+\) that no one sees; it is meant for automation/);
  await signIn(page, "alice");
  // The session reaches the keyring a moment after the chat list shows.
  await sleep(1500);
  page.close();
  run.child.kill("SIGINT");
  await run.exited;
  await waitFor("no process of the script left", () => markedProcesses(marker).length === 0, 15000);
  assert.deepEqual(xvfbRunFolders().filter((name) => !foldersBefore.has(name)), [], "folders left in /tmp");

  // The next run opens the same keyring with the same password and finds the session there.
  const items = keyringItems(runDir);
  assert.equal(items.filter((attributes) => attributes.includes("session-token")).length, 1, `keyring items: ${JSON.stringify(items)}`);
  rmSync(runDir, { recursive: true, force: true });
});

/** Runs a failed test left behind, ended before the next test starts. */
const running = new Set<ReturnType<typeof runScript>>();
afterEach(async () => {
  for (const run of running) {
    if (run.child.exitCode === null && run.child.signalCode === null) run.child.kill("SIGTERM");
    await run.exited;
  }
  running.clear();
});

/** A run in a virtual display of its own with the client's debugging port open; the page once it shows. */
async function virtualRun(name: string, runDir: string, options: RunOptions = {}) {
  const marker = `run-${name}-${process.pid}-${Date.now()}`;
  const debugPort = await freePort();
  const run = runScript(
    marker,
    {
      DISPLAY: undefined,
      WAYLAND_DISPLAY: undefined,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
      VYNTRA_RUN_DIR: runDir,
    },
    options,
  );
  running.add(run);
  const page = await clientPage(debugPort);
  return { ...run, marker, page };
}

async function stopRun(run: Awaited<ReturnType<typeof virtualRun>>): Promise<void> {
  run.page.close();
  run.child.kill("SIGTERM");
  await run.exited;
  await waitFor("no process of the script left", () => markedProcesses(run.marker).length === 0, 15000);
}

test("scripts/run: Ctrl+C ends the client, then the display, then the service, and says nothing more", { timeout: 120_000 }, async () => {
  const runDir = runFolder();
  try {
    const run = await virtualRun("ctrl-c", runDir, { terminal: true });
    await waitForElement(run.page, ".login input", { timeoutMs: 30_000 });
    run.page.close();
    const before = run.output().length;
    // The terminal sends SIGINT to every process of its foreground group.
    process.kill(-run.child.pid!, "SIGINT");
    assert.notEqual(await run.exited, 0);
    await waitFor("no process of the script left", () => markedProcesses(run.marker).length === 0, 15000);
    assert.equal(run.output().slice(before).trim(), "");
  } finally {
    rmSync(runDir, { recursive: true, force: true });
  }
});

test("scripts/run: a second run in the same checkout is refused, naming the first run and where its window is", { timeout: 120_000 }, async () => {
  const runDir = runFolder();
  try {
    const first = await virtualRun("first", runDir);
    const display = /virtual X display \((:\d+)\)/.exec(first.output())?.[1];
    assert.ok(display, first.output());
    const second = runScript(`run-second-${process.pid}-${Date.now()}`, { VYNTRA_RUN_DIR: runDir });
    assert.notEqual(await second.exited, 0);
    assert.match(second.output(), new RegExp(`this checkout's scripts/run is already running \\(pid ${first.child.pid}\\)`));
    assert.match(second.output(), new RegExp(`import -display ${display} `));
    assert.doesNotMatch(second.output(), /stop it/);
    assert.equal(first.child.exitCode, null, "the first run ended");
    await stopRun(first);
  } finally {
    rmSync(runDir, { recursive: true, force: true });
  }
});

test("scripts/run: when the dev service dies, the run says so at once and ends", { timeout: 120_000 }, async () => {
  const runDir = runFolder();
  try {
    const run = await virtualRun("service-dies", runDir);
    const pid = servicePid();
    assert.ok(pid, "no dev service listening");
    process.kill(pid, "SIGKILL");
    const ended = await Promise.race([run.exited.then(() => true), sleep(5000).then(() => false)]);
    assert.ok(ended, `the run goes on without its dev service: ${run.output()}`);
    assert.match(run.output(), /the dev service ended unexpectedly/);
    await waitFor("no process of the script left", () => markedProcesses(run.marker).length === 0, 15000);
    run.page.close();
  } finally {
    rmSync(runDir, { recursive: true, force: true });
  }
});

test("scripts/run: the next run finds the sign-in, and the conversation where it was", { timeout: 240_000 }, async () => {
  const runDir = runFolder();
  try {
    const first = await virtualRun("remember-1", runDir);
    await signIn(first.page, "alice");
    const text = `still here ${Date.now()}`;
    const bob = (await serviceCall<{ token: string }>("POST", "/api/login", { nick: "bob", password: "demo", device: "test" })).token;
    const chats = await serviceCall<{ id: number; kind: string; members: number[] }[]>("GET", "/api/chats", undefined, bob);
    const direct = chats.find((chat) => chat.kind === "direct" && chat.members.length === 2 && chat.members.includes(1));
    assert.ok(direct, JSON.stringify(chats));
    await serviceCall("POST", `/api/chats/${direct.id}/messages`, { body: text, reply_to: null }, bob);
    await waitForElement(first.page, ".chat-item", { text });
    // The session reaches the keyring a moment after the chat list shows.
    await sleep(1500);
    await stopRun(first);

    const second = await virtualRun("remember-2", runDir);
    const screen = await waitFor(
      "the login screen or the chat list",
      () => second.page.evaluate<string | null>(`document.querySelector(".chat-item") ? "main" : document.querySelector(".login input") ? "login" : null`),
      30_000,
    );
    assert.equal(screen, "main", "the second run asks for the sign-in again");
    await click(second.page, ".chat-item", "Боб");
    await waitForElement(second.page, ".messages", { text, timeoutMs: 20_000 });
    await stopRun(second);
  } finally {
    rmSync(runDir, { recursive: true, force: true });
  }
});

test("scripts/run: the program keeps its files in the run's own folder, never in the user's", { timeout: 120_000 }, async () => {
  const runDir = runFolder();
  try {
    const run = await virtualRun("own-home", runDir);
    await waitForElement(run.page, ".login input", { timeoutMs: 30_000 });
    // A first start turns autostart on.
    const entry = await waitFor("the autostart entry", () => {
      const found = filesBelow(runDir).find((file) => /autostart\/[^/]+\.desktop$/.test(file));
      return found ? join(runDir, found) : undefined;
    });
    assert.match(readFileSync(entry, "utf8"), /^Exec=.*host\/vyntra"? --hidden$/m);
    await stopRun(run);
    const { home } = run.sandbox;
    assert.deepEqual(filesBelow(home).filter((file) => !file.startsWith("runtime/")), [], "files in the user's own folders");
  } finally {
    rmSync(runDir, { recursive: true, force: true });
  }
});
