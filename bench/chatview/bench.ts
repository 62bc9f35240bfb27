// The chat view in Chromium: switching to a chat of 50 messages, and a chat of 5,000 loaded
// messages: time to show it, frame intervals while scrolling, time to add one new message.
//   npx tsx bench/chatview/bench.ts [messages] [rounds]
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { chromium } from "playwright-core";
import { build } from "vite";
import { buildSettings } from "../../build-settings";

const here = dirname(fileURLToPath(import.meta.url));
const big = Number(process.argv[2] ?? 5000);
const rounds = Number(process.argv[3] ?? 5);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x: number) => x.toFixed(1) + " ms";

const out = mkdtempSync(join(tmpdir(), "vyntra-bench-chatview-"));
await build({
  configFile: false,
  root: join(here, "page"),
  logLevel: "warn",
  plugins: [react()],
  define: { __VYNTRA_SETTINGS__: JSON.stringify(buildSettings()) },
  build: { outDir: out, emptyOutDir: true, target: "chrome102", minify: true },
});

const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((req, res) => {
  const path = new URL(req.url ?? "/", "http://x").pathname;
  const file = normalize(join(out, path === "/" ? "index.html" : path));
  if (!file.startsWith(out + sep) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
});
await new Promise<void>((r) => server.listen(0, "127.0.0.1", () => r()));
const address = server.address();
const origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;

const browser = await chromium.launch({
  executablePath: process.env.VYNTRA_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
});
try {
  const open: number[] = [];
  const openBig: number[] = [];
  const commits: number[] = [];
  const paints: number[] = [];
  let gaps: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
    page.on("pageerror", (e) => console.error("page error:", e));
    await page.goto(origin);
    await page.waitForFunction("window.__bench !== undefined");
    await page.evaluate(`__bench.setup(${big}, 50)`);
    open.push(await page.evaluate<number>("__bench.open(20)"));
    openBig.push(await page.evaluate<number>("__bench.open(10)"));
    const rows = await page.evaluate<number>("__bench.rows()");
    if (rows !== big) throw new Error(`expected ${big} rows, saw ${rows}`);
    for (let i = 0; i < 10; i++) {
      const r = await page.evaluate<{ commit: number; paint: number }>("__bench.append()");
      commits.push(r.commit);
      paints.push(r.paint);
    }
    gaps = gaps.concat(await page.evaluate<number[]>("__bench.scroll(240, 60)"));
    await page.close();
  }
  console.log(`chat view, ${rounds} rounds, Chromium ${browser.version()}`);
  console.log(`switch to a chat of 50 messages:    median ${ms(median(open))}`);
  console.log(`show a chat of ${big} messages:      median ${ms(median(openBig))}`);
  // commit: from the store write until the new row is in the document (render, commit and the
  // list's own layout read before paint); painted: until the frame that shows it has been painted.
  console.log(`append one message (${big} loaded): commit median ${ms(median(commits))}, painted median ${ms(median(paints))}, p95 ${ms(pct(paints, 0.95))}`);
  console.log(`scrolling ${big} rows, 60 px a frame: frame interval median ${ms(median(gaps))}, p95 ${ms(pct(gaps, 0.95))}, max ${ms(Math.max(...gaps))}`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
