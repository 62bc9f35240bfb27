// The time a warm `scripts/run` takes to show the client's first screen: from starting the script
// (set-up and build included, with nothing changed since the last build) until the page shows its
// login screen. Each round uses a run folder of its own, so every round lands on the login screen.
// Usage: npx tsx bench/warmrun/bench.ts [rounds, default 5]; the ports move as for scripts/run (see
// README.md), e.g. VYNTRA_DEV_PORT=19443 VYNTRA_SERVICE_HOST=localhost:19443 VYNTRA_MEDIA_HOST=media.localhost:17881.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, PageSession, repoRoot, waitFor } from "../../e2e/host/harness";

const rounds = Number(process.argv[2] ?? 5);

async function round(timeoutMs = 60_000): Promise<number> {
  const runDir = mkdtempSync(join(tmpdir(), "vyntra-warmrun-"));
  const debugPort = await freePort();
  const env: Record<string, string> = { ...(process.env as Record<string, string>) };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const started = performance.now();
  const run = spawn(join(repoRoot, "scripts/run"), [], {
    cwd: repoRoot,
    env: { ...env, VYNTRA_RUN_DIR: runDir, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}` },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const exited = new Promise<void>((resolve) => run.on("exit", () => resolve()));
  try {
    const target = await waitFor(
      "the client's page",
      async () => {
        const list = (await (await fetch(`http://127.0.0.1:${debugPort}/json/list`)).json()) as Parameters<
          typeof PageSession.open
        >[0][];
        return list.find((t) => t.type === "page" && t.url === "vyntra://localhost/index.html");
      },
      timeoutMs,
    );
    const page = await PageSession.open(target);
    await waitFor("the login screen", () => page.evaluate<boolean>("!!document.querySelector('.login input')"), 60_000);
    const took = performance.now() - started;
    page.close();
    return took;
  } finally {
    run.kill("SIGTERM");
    await exited;
    rmSync(runDir, { recursive: true, force: true });
  }
}

// One warm-up (it builds whatever changed), then the rounds.
await round(600_000);
const times: number[] = [];
for (let i = 0; i < rounds; i++) {
  const ms = await round();
  times.push(ms);
  console.log(`round ${i + 1}: ${(ms / 1000).toFixed(2)} s`);
}
times.sort((a, b) => a - b);
console.log(
  `warm scripts/run to the login screen: median ${(times[Math.floor(times.length / 2)] / 1000).toFixed(2)} s`,
);
