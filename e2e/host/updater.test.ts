// Updates end to end: a test installation of the real host finds a newer
// version on the dev service, installs the signed package over itself and
// comes back as the new version; a tampered package is refused.
//
// Builds two variants of the host in its own build folder (VYNTRA_UPDATER_E2E_BUILD,
// default build-e2e-updater), both signed for a key made for this run:
// 0.23.0, installed as the program under test, and 0.23.1, packed as the update.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDevService, type DevService } from "../../devservice/src/server";
import { freePort, launchHost, repoRoot, sleep, waitFor, type HostProcess, type PageSession } from "./harness";

const buildDir = process.env.VYNTRA_UPDATER_E2E_BUILD ?? join(repoRoot, "build-e2e-updater");
const toolsDir = join(buildDir, "tools");
const work = mkdtempSync(join(tmpdir(), "vyntra-updater-e2e-"));
const installRoot = join(work, "install");
const updatesDir = join(work, "updates");
// The page's first automatic check comes 5,000 ms after it starts; the feed
// appears only after that, so the test alone drives the update.
const AFTER_FIRST_AUTOMATIC_CHECK_MS = 6500;

function run(cmd: string, args: string[]): string {
  return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "inherit"], maxBuffer: 64 << 20 });
}

function sha256(path: string): string {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

function buildVariant(settings: Record<string, string>, prefix: string): void {
  const defines = Object.entries(settings).map(([k, v]) => `-D${k}=${v}`);
  run("cmake", ["-S", repoRoot, "-B", buildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug", "-DVYNTRA_TESTS=OFF", ...defines]);
  run("cmake", ["--build", buildDir, "--target", "vyntra", "-j", "8"]);
  run("cmake", ["--install", buildDir, "--prefix", prefix]);
}

interface Feed {
  version: string;
  file: string;
  signatureOf: string;
}

let service: DevService;
let port = 0;
let goodPackage = "";

function writeFeed(feed: Feed): void {
  const minisig = readFileSync(feed.signatureOf);
  writeFileSync(
    join(updatesDir, "windows.json"),
    JSON.stringify({
      version: feed.version,
      notes: "Исправления",
      pub_date: "2025-05-01T10:00:00Z",
      platforms: {
        "linux-x86_64": { url: `https://localhost:${port}/updates/${feed.file}`, signature: minisig.toString("base64") },
      },
    }),
  );
}

function removeFeed(): void {
  rmSync(join(updatesDir, "windows.json"), { force: true });
}

interface InstallResult {
  ok: boolean;
  error?: string;
  events: { event: string; data?: { contentLength?: number | null; chunkLength?: number } }[];
}

function installFromPage(page: PageSession, rid: unknown): Promise<InstallResult> {
  return page.evaluate<InstallResult>(`(async () => {
    const events = [];
    const onEvent = window.__VYNTRA_IPC__.createChannel((m) => events.push(m));
    try {
      await window.__VYNTRA_IPC__.invoke("plugin:updater|download_and_install", { rid: ${JSON.stringify(rid)}, onEvent });
      await new Promise((r) => setTimeout(r, 200));
      return { ok: true, events };
    } catch (e) {
      return { ok: false, error: String(e), events };
    }
  })()`);
}

async function check(page: PageSession): Promise<Record<string, unknown> | null> {
  const answer = await page.invoke("plugin:updater|check", { timeout: 30000 });
  assert.equal(answer.ok, true, `check failed: ${JSON.stringify(answer.value)}`);
  return answer.value as Record<string, unknown> | null;
}

/** Processes running the test installation's program (the restarted host is not our child). */
function installedProcesses(): number[] {
  const exe = join(installRoot, "bin/vyntra");
  const pids: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === exe) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

async function launchInstalled(): Promise<HostProcess> {
  return launchHost({ exe: join(installRoot, "bin/vyntra") });
}

describe("updates", { timeout: 30 * 60 * 1000 }, () => {
  before(async () => {
    mkdirSync(updatesDir, { recursive: true });
    port = await freePort();
    service = await startDevService({ port, certDir: join(buildDir, "devservice-certs"), updatesDir });

    run("cmake", ["-S", join(repoRoot, "host/tests/tools"), "-B", toolsDir, "-G", "Ninja"]);
    run("cmake", ["--build", toolsDir, "--target", "minisign_tool"]);
    const tool = join(toolsDir, "host/tests/tools/minisign_tool");
    const pubkey = run(tool, ["keygen", join(work, "test.pub"), join(work, "test.key")]).trim();
    const strangerKey = join(work, "stranger.key");
    run(tool, ["keygen", join(work, "stranger.pub"), strangerKey]);

    const settings = {
      VYNTRA_UPDATE_PUBKEY: pubkey,
      VYNTRA_SERVICE_DOMAIN: "localhost",
      VYNTRA_SERVICE_HOST: `localhost:${port}`,
      VYNTRA_EXTRA_CA_FILE: service.caPath,
    };
    buildVariant({ ...settings, VYNTRA_VERSION_OVERRIDE: "0.23.1" }, join(work, "next"));
    buildVariant({ ...settings, VYNTRA_VERSION_OVERRIDE: "" }, installRoot);

    goodPackage = join(updatesDir, "vyntra-0.23.1.tar.gz");
    run("tar", ["-czf", goodPackage, "-C", join(work, "next"), "."]);
    run(tool, ["sign", join(work, "test.key"), goodPackage]);

    // The same package with one byte changed, under the good signature.
    const tampered = join(updatesDir, "tampered.tar.gz");
    const bytes = readFileSync(goodPackage);
    bytes[Math.floor(bytes.length / 2)] ^= 0x01;
    writeFileSync(tampered, bytes);
    copyFileSync(`${goodPackage}.minisig`, `${tampered}.minisig`);
    // The good package signed by a key the program does not trust.
    copyFileSync(goodPackage, join(updatesDir, "stranger.tar.gz"));
    run(tool, ["sign", strangerKey, join(updatesDir, "stranger.tar.gz")]);
  });

  after(async () => {
    for (const pid of installedProcesses()) process.kill(pid, "SIGTERM");
    await service?.close();
    rmSync(work, { recursive: true, force: true });
  });

  it("refuses a tampered package or one signed by another key, and keeps running 0.23.0", async () => {
    const before = sha256(join(installRoot, "bin/vyntra"));
    const host = await launchInstalled();
    try {
      const page = await host.page();
      await sleep(AFTER_FIRST_AUTOMATIC_CHECK_MS);

      for (const file of ["tampered.tar.gz", "stranger.tar.gz"]) {
        writeFeed({ version: "0.23.1", file, signatureOf: join(updatesDir, `${file}.minisig`) });
        const update = await check(page);
        assert.equal(update?.version, "0.23.1");
        assert.equal(update?.currentVersion, "0.23.0");

        const result = await installFromPage(page, update?.rid);
        assert.equal(result.ok, false, file);
        assert.match(result.error ?? "", /^the update was refused: /, file);
        assert.match(result.error ?? "", file === "tampered.tar.gz" ? /signature is not valid/ : /different key/);
        assert.equal(sha256(join(installRoot, "bin/vyntra")), before, "the installed program is untouched");
        assert.deepEqual(readdirSync(work).sort(), ["install", "next", "stranger.key", "stranger.pub", "test.key", "test.pub", "updates"]);
      }
      assert.equal(host.exitCode, undefined, "the program keeps running");
    } finally {
      removeFeed();
      await host.stop();
    }
  });

  it("installs a signed 0.23.1 over the running 0.23.0 and restarts as 0.23.1", async () => {
    const host = await launchInstalled();
    try {
      const page = await host.page();
      await sleep(AFTER_FIRST_AUTOMATIC_CHECK_MS);
      writeFeed({ version: "0.23.1", file: "vyntra-0.23.1.tar.gz", signatureOf: `${goodPackage}.minisig` });

      const update = await check(page);
      assert.deepEqual(
        { version: update?.version, currentVersion: update?.currentVersion, date: update?.date, body: update?.body },
        { version: "0.23.1", currentVersion: "0.23.0", date: "2025-05-01T10:00:00Z", body: "Исправления" },
      );

      const result = await installFromPage(page, update?.rid);
      assert.equal(result.ok, true, result.error);
      const size = readFileSync(goodPackage).length;
      assert.deepEqual(result.events[0], { event: "Started", data: { contentLength: size } });
      assert.deepEqual(result.events.at(-1), { event: "Finished" });
      const progress = result.events.slice(1, -1);
      assert.ok(progress.every((e) => e.event === "Progress"));
      assert.equal(progress.reduce((sum, e) => sum + (e.data?.chunkLength ?? 0), 0), size);
      assert.equal(sha256(join(installRoot, "bin/vyntra")), sha256(join(work, "next/bin/vyntra")));
      assert.deepEqual(readdirSync(work).sort(), ["install", "next", "stranger.key", "stranger.pub", "test.key", "test.pub", "updates"]);

      // The page restarts the program once the install has answered.
      await page.evaluate(`void window.__VYNTRA_IPC__.invoke("plugin:process|restart", {}), true`);
      assert.equal(await host.exited, 0);

      // The new program reports its version in its next check.
      writeFeed({ version: "0.23.1", file: "vyntra-0.23.1.tar.gz", signatureOf: `${goodPackage}.minisig` });
      const restarted = await host.page(undefined, 60000);
      assert.equal(await check(restarted), null, "0.23.1 is not newer than itself");
      writeFeed({ version: "0.23.2", file: "missing.tar.gz", signatureOf: `${goodPackage}.minisig` });
      const next = await check(restarted);
      assert.equal(next?.currentVersion, "0.23.1");
      assert.equal(installedProcesses().length >= 1, true);
    } finally {
      removeFeed();
      await host.stop();
      await waitFor("the restarted program to end", () => {
        const pids = installedProcesses();
        for (const pid of pids) process.kill(pid, "SIGTERM");
        return pids.length === 0;
      }, 15000).catch(() => undefined);
    }
  });
});
