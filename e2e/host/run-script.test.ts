// The README's "try it" command: scripts/run starts the dev service and the
// client, and leaves nothing behind when it is stopped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, makeSandbox, PageSession, repoRoot, sleep, waitFor } from "./harness";
import { signIn } from "./client-helpers";

const PORT = 8443;

function runScript(marker: string, extraEnv: Record<string, string | undefined> = {}) {
  const sandbox = makeSandbox();
  const env: Record<string, string | undefined> = { ...process.env, ...sandbox.env, VYNTRA_RUN_SKIP_BUILD: "1", VYNTRA_RUN_TEST_MARK: marker, ...extraEnv };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  const child = spawn(join(repoRoot, "scripts/run"), [], {
    cwd: repoRoot,
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += String(d)));
  child.stderr.on("data", (d) => (output += String(d)));
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  return { child, exited, output: () => output };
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

const KEYRING = join(repoRoot, ".devservice", "keyring");

/** The attributes of every item in scripts/run's keyring, read through a session bus and a keyring daemon of their own. */
function keyringItems(): string[] {
  const script = `XDG_DATA_HOME="$1" gnome-keyring-daemon --unlock --components=secrets <"$1/password" >/dev/null 2>&1
for item in $(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \\
    --method org.freedesktop.Secret.Service.SearchItems "{}" | grep -o "/org/freedesktop/secrets/collection/[A-Za-z0-9_/]*"); do
  gdbus call --session --dest org.freedesktop.secrets --object-path "$item" \\
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Item Attributes
done`;
  const out = execFileSync("dbus-run-session", ["--", "sh", "-c", script, "sh", KEYRING], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  return out.split("\n").filter((line) => line.trim() !== "");
}

test("scripts/run without a display: a virtual one, said to be for automation, whose keyring keeps the sign-in", { timeout: 240_000 }, async () => {
  const foldersBefore = new Set(xvfbRunFolders());
  // This test's sign-in is the only one the keyring holds.
  rmSync(join(KEYRING, "keyrings"), { recursive: true, force: true });
  const marker = `run-virtual-${process.pid}-${Date.now()}`;
  const debugPort = await freePort();
  const run = runScript(marker, { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}` });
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
  assert.match(run.output(), /virtual X display \(:\d+\) that no one sees; it is meant for automation/);
  const page = await PageSession.open(target as Parameters<typeof PageSession.open>[0]);
  await signIn(page, "alice");
  // The session reaches the keyring a moment after the chat list shows.
  await sleep(1500);
  page.close();
  run.child.kill("SIGINT");
  await run.exited;
  await waitFor("no process of the script left", () => markedProcesses(marker).length === 0, 15000);
  assert.deepEqual(xvfbRunFolders().filter((name) => !foldersBefore.has(name)), [], "folders left in /tmp");

  // The next run opens the same keyring with the same password and finds the session there.
  const items = keyringItems();
  assert.equal(items.filter((attributes) => attributes.includes("session-token")).length, 1, `keyring items: ${JSON.stringify(items)}`);
});
