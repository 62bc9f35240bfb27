// The chat list with many chats: time from pressing "Войти" on the login screen to the first frame
// painted after the list shows its newest chat, the page's DOM nodes and its JS heap after a garbage
// collection, in Debian's Chromium against the dev service (the application built as the web
// end-to-end tests build it). The user gets `chats` direct chats from the control interface's
// seeding on top of the demo seed.
//
//   npx tsx bench/chatlist/bench.ts [chats] [runs]
import type { Page } from "playwright-core";
import { AppHarness } from "../../e2e/web/app";

const CHATS = Number(process.argv[2] ?? 2000);
const RUNS = Number(process.argv[3] ?? 7);
const NEWEST = `Собеседник ${CHATS}`;

interface Run {
  shownMs: number;
  nodes: number;
  heapMiB: number;
}

async function signInAndWait(page: Page): Promise<number> {
  await page.getByPlaceholder("Ник").fill("alice");
  await page.getByPlaceholder("Пароль").fill("demo");
  // A string, so that the bundler's helpers do not end up in the page.
  return page.evaluate<number>(`(async () => {
    const newest = ${JSON.stringify(NEWEST)};
    const shows = () => [...document.querySelectorAll(".chat-list .chat-title")].some((e) => e.textContent === newest);
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const button = document.querySelector("form.login-card button.primary");
    const started = performance.now();
    button.click();
    for (;;) {
      await frame();
      if (shows()) break;
      if (performance.now() - started > 30000) throw new Error("the chat list did not show");
    }
    // The frame in which the list was found is painted before the next one starts.
    await frame();
    return performance.now() - started;
  })()`);
}

async function run(h: AppHarness): Promise<Run> {
  await h.reset();
  const seeded = await h.service.call("POST", "/__control/seed-chats", { body: { user: "alice", count: CHATS } });
  if (seeded.status !== 200) throw new Error(`seeding failed: ${seeded.status}`);
  const page = await h.newPage();
  try {
    await page.getByPlaceholder("Ник").waitFor();
    const shownMs = await signInAndWait(page);
    await page.locator(".conn.online").waitFor();
    await page.waitForTimeout(500);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const heap = await cdp.send("Runtime.getHeapUsage");
    const dom = await cdp.send("Memory.getDOMCounters");
    return { shownMs, nodes: dom.nodes, heapMiB: heap.usedSize / 1048576 };
  } finally {
    await page.context().close();
  }
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const h = await AppHarness.start();
try {
  await run(h); // warm-up: the first page load of a browser pays for its own start
  const runs: Run[] = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await run(h);
    runs.push(r);
    console.log(
      `run ${i + 1}: shown ${r.shownMs.toFixed(0)} ms, ${r.nodes} DOM nodes, heap ${r.heapMiB.toFixed(1)} MiB`,
    );
  }
  console.log(
    `chat list with ${CHATS} seeded chats, median of ${RUNS}: shown ${median(runs.map((r) => r.shownMs)).toFixed(0)} ms ` +
      `(min ${Math.min(...runs.map((r) => r.shownMs)).toFixed(0)}, max ${Math.max(...runs.map((r) => r.shownMs)).toFixed(0)}), ` +
      `${median(runs.map((r) => r.nodes))} DOM nodes, heap ${median(runs.map((r) => r.heapMiB)).toFixed(1)} MiB`,
  );
} finally {
  await h.close();
}
