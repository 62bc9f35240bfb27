// The chat view in Chromium with the frame-rate cap off: switching to a chat of 50 messages, and
// for each size a chat of that many loaded messages: time to show it, time to add one new message,
// frame times while scrolling it, elements in the document and the page's JS heap.
//   npx tsx bench/chatview/bench.ts [sizes, comma-separated] [rounds]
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
const sizes = (process.argv[2] ?? "500,5000,50000").split(",").map(Number);
const rounds = Number(process.argv[3] ?? 5);

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs: number[], p: number) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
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
  // Frames come as fast as they are ready, so their intervals are the real cost, not the display's rate.
  args: ["--disable-gpu-vsync", "--disable-frame-rate-limit"],
});
const mib = (bytes: number) => (bytes / 1048576).toFixed(1) + " MiB";
try {
  console.log(`chat view, ${rounds} rounds, Chromium ${browser.version()}, frame-rate cap off`);
  for (const big of sizes) {
    const open: number[] = [];
    const openBig: number[] = [];
    const commits: number[] = [];
    const paints: number[] = [];
    const idles: number[] = [];
    const nodes: number[] = [];
    const heaps: number[] = [];
    let gaps: number[] = [];
    for (let round = 0; round < rounds; round++) {
      const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
      page.on("pageerror", (e) => console.error("page error:", e));
      await page.goto(origin);
      await page.waitForFunction("window.__bench !== undefined");
      await page.evaluate(`__bench.setup(${big}, 50)`);
      open.push(await page.evaluate<number>("__bench.open(20)"));
      openBig.push(await page.evaluate<number>("__bench.open(10)"));
      if (!(await page.evaluate<boolean>("__bench.newestShown()")))
        throw new Error("the newest message is not shown at the bottom");
      for (let i = 0; i < 10; i++) {
        const r = await page.evaluate<{ commit: number; paint: number }>("__bench.append()");
        commits.push(r.commit);
        paints.push(r.paint);
        idles.push(await page.evaluate<number>("__bench.idle()"));
      }
      gaps = gaps.concat(await page.evaluate<number[]>("__bench.scroll(240, 60)"));
      nodes.push(await page.evaluate<number>("__bench.nodes()"));
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("HeapProfiler.collectGarbage");
      heaps.push((await cdp.send("Runtime.getHeapUsage")).usedSize);
      await cdp.detach();
      await page.close();
    }
    console.log(`-- ${big} loaded messages`);
    console.log(`switch to a chat of 50 messages:    median ${ms(median(open))}`);
    console.log(`show the chat of ${big}:             median ${ms(median(openBig))} (to the first painted frame)`);
    // commit: from the store write until the new row is in the document (render, commit and the
    // list's own layout read before paint); painted: until the frame that shows it has been painted.
    console.log(
      `append one message: commit median ${ms(median(commits))}, painted median ${ms(median(paints))}, p95 ${ms(pct(paints, 0.95))}; an empty change painted median ${ms(median(idles))}`,
    );
    console.log(
      `scrolling, 60 px a frame: frame time median ${ms(median(gaps))}, p95 ${ms(pct(gaps, 0.95))}, max ${ms(Math.max(...gaps))}`,
    );
    console.log(`document: ${median(nodes)} elements; JS heap after GC ${mib(median(heaps))}`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
