// The README's "try it" command: scripts/run starts the dev service and the
// client, and leaves nothing behind when it is stopped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { join } from "node:path";
import { makeSandbox, repoRoot, sleep, waitFor } from "./harness";

const PORT = 8443;

function runScript(marker: string) {
  const sandbox = makeSandbox();
  const child = spawn(join(repoRoot, "scripts/run"), [], {
    cwd: repoRoot,
    env: { ...process.env, ...sandbox.env, VYNTRA_RUN_SKIP_BUILD: "1", VYNTRA_RUN_TEST_MARK: marker },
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
