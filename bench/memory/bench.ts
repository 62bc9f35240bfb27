// Memory signed in: the memory of the host and all its web-engine processes (every physical page
// of the tree once, and PSS) beside the bare Qt WebEngine view of the cold-start benchmark, in two
// cases: a user with 200 chats who signed in on the login screen and opened every chat, so that
// the page holds 10,000 loaded messages (50 a chat, the first page of each), and a user with
// 2,000 chats who signed in and sees the chat list. The dev service runs in this process on the
// build's service port 8443, filled through its own store; the page is driven over the
// remote-debugging endpoint as a user would (typing, clicking the chat list). In each round the
// host and the bare view run once, and which goes first alternates.
// Run through bench/memory/run.sh (X display, D-Bus session, keyring).
//
//   npx tsx bench/memory/bench.ts [rounds, default 3] [settle ms, default 3000] [cases, default 200,2000]
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { join } from "node:path";
import { startDevService } from "../../devservice/src/server";
import { hashPassword, type State } from "../../devservice/src/state";
import { buildSetting, sleep } from "../../e2e/host/harness";
import {
  bareExe,
  firstPaint,
  hostExe,
  kindsLine,
  launch,
  load,
  spread,
  stop,
  treeMemory,
  type Cdp,
  type Memory,
} from "../coldstart/probe";

const RUNS = Number(process.argv[2] ?? 3);
const SETTLE_MS = Number(process.argv[3] ?? 3000);
const CASES = (process.argv[4] ?? "200,2000").split(",").map(Number);
const PER_CHAT = 50; // the client's page size: opening a chat loads exactly one page
const NICK = "bench";
const PASSWORD = "demo";

const hostBuild = join(hostExe, "../..");
if (
  buildSetting("VYNTRA_SERVICE_HOST", hostBuild) !== "localhost:8443" ||
  !buildSetting("VYNTRA_EXTRA_CA_FILE", hostBuild)
)
  throw new Error(
    `${hostExe} is not a development build for localhost:8443 that trusts the dev service (see bench/README.md)`,
  );

/** Runs `fn` while holding the lock file that every user of port 8443 takes. */
async function locked<T>(path: string, fn: () => Promise<T>): Promise<T> {
  const holder = spawn("flock", [path, "sh", "-c", "echo locked; exec cat >/dev/null"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const ended = new Promise((r) => holder.once("exit", r));
  await new Promise<void>((ok, fail) => {
    holder.stdout.once("data", () => ok());
    holder.once("exit", () => fail(new Error("flock ended")));
  });
  try {
    return await fn();
  } finally {
    holder.stdin.end();
    await ended;
  }
}

/** Waits until port 8443 is free: a run of someone who does not take the lock may still hold it. */
async function portFree(): Promise<void> {
  for (let tries = 0; ; tries++) {
    const free = await new Promise<boolean>((resolve) => {
      const server = createServer();
      server.once("error", () => resolve(false));
      server.listen(8443, "127.0.0.1", () => server.close(() => resolve(true)));
    });
    if (free) return;
    if (tries === 120) throw new Error("port 8443 stays taken");
    await sleep(500);
  }
}

const TEXTS = [
  "привет",
  "ок, договорились",
  "Посмотрел, вроде всё работает, но завтра ещё раз проверю на другой машине",
  "😀 отлично",
  "А кто-нибудь знает, во сколько начинается встреча? Я не нашёл приглашение в почте, а в календаре пусто",
  "да",
  "Скинь, пожалуйста, последнюю версию документа, я внесу правки до вечера и отправлю обратно",
  "спасибо!",
  "Сегодня не получится, давай перенесём на четверг или пятницу, как тебе удобнее",
  "👍",
];

/**
 * The bench user with `chats` chats, a quarter of them groups of five and the rest direct chats
 * with users of their own, 50 text messages in each; display title → message id range, and the
 * title of the chat with the newest message (the list's first after the saved chat).
 */
function fill(state: State, chats: number): { ranges: Map<string, [number, number]>; newest: string } {
  const groups = chats / 4;
  const me = state.addUser(NICK, "Бенч", hashPassword(PASSWORD));
  const shared = hashPassword("peer");
  const peers = Array.from({ length: chats - groups }, (_, i) =>
    state.addUser(`peer${i + 1}`, `Собеседник ${i + 1}`, shared),
  );
  const ranges = new Map<string, [number, number]>();
  let at = Date.now() - 30 * 24 * 3600_000;
  let seed = 7;
  const rand = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
  for (let c = 0; c < chats; c++) {
    const group = c >= chats - groups;
    const members = group
      ? [me.id, ...[0, 1, 2, 3].map((k) => peers[(c * 7 + k * 13) % peers.length].id)]
      : [me.id, peers[c].id];
    const chat = state.addChat(
      group ? "group" : "direct",
      group ? `Группа ${c + 1 - (chats - groups)}` : "",
      members,
      me.id,
      at,
    );
    chat.known = new Set(members);
    const ids: number[] = [];
    for (let k = 0; k < PER_CHAT; k++) {
      at += 1000 + Math.floor(rand() * 60_000);
      const sender = members[Math.floor(rand() * members.length)];
      const replyTo = ids.length > 3 && rand() < 0.1 ? ids[ids.length - 1 - Math.floor(rand() * 3)] : null;
      ids.push(
        state.addMessage(chat, sender, "text", TEXTS[Math.floor(rand() * TEXTS.length)], { createdAt: at, replyTo }).id,
      );
    }
    ranges.set(group ? chat.title : `Собеседник ${c + 1}`, [ids[0], ids[ids.length - 1]]);
  }
  return { ranges, newest: [...ranges.keys()].at(-1)! };
}

/**
 * Signs in and waits, in the page, until the chat list shows its newest chat and the connection is
 * up; returns the time from the click on the button to the frame that showed it, ms.
 */
async function signIn(page: Cdp, newest: string): Promise<number> {
  await page.evaluate("document.querySelector('.login input').focus()");
  await page.send("Input.insertText", { text: NICK });
  await page.evaluate("document.querySelector('.login input[type=password]').focus()");
  await page.send("Input.insertText", { text: PASSWORD });
  return page.evaluate<number>(`(async () => {
    const newest = ${JSON.stringify(newest)};
    const shown = () => !!document.querySelector('.conn.online') &&
      [...document.querySelectorAll('.chat-item .chat-title')].some((t) => t.textContent.replace(/^#/, '') === newest);
    const t0 = performance.now();
    document.querySelector('.login button[type=submit]').click();
    for (;;) {
      const at = await new Promise((r) => requestAnimationFrame(r));
      if (shown()) return at - t0;
      if (performance.now() - t0 > 30000) throw new Error('the chat list did not show after signing in');
    }
  })()`);
}

/**
 * Opens every chat as a user would: clicks the first chat in the list's window that was not
 * opened yet and waits until its page of messages shows (its newest message among its own rows); when the window holds none, scrolls the
 * list down by half its height and waits for the window to follow. The list keeps only the chats
 * near its viewport in the page. Returns the rows seen.
 */
async function openEveryChat(page: Cdp, ranges: Map<string, [number, number]>, chats: number): Promise<number> {
  let rows = 0;
  const seen = new Set<string>();
  await page.evaluate(`(() => { document.querySelector('.chat-list').scrollTop = 0; })()`);
  for (let i = 0; i < chats; i++) {
    const r = await page.evaluate<{ title: string; rows: number }>(`(async () => {
      const ranges = ${JSON.stringify(Object.fromEntries(ranges))};
      const seen = new Set(${JSON.stringify([...seen])});
      const list = document.querySelector('.chat-list');
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const titleOf = (item) => item.querySelector('.chat-title').textContent.replace(/^#/, '');
      const next = () => [...document.querySelectorAll('.chat-item')].find((item) => !seen.has(titleOf(item)));
      let item = next();
      for (let scrolls = 0; !item; scrolls++) {
        if (scrolls > 1000) throw new Error('no chat left to open after ' + seen.size);
        const before = list.scrollTop;
        list.scrollTop = before + list.clientHeight / 2;
        if (list.scrollTop === before) throw new Error('the list ends after ' + seen.size + ' opened chats');
        for (let t0 = performance.now(); !(item = next()) && performance.now() - t0 < 2000; ) await frame();
      }
      const title = titleOf(item);
      const range = ranges[title];
      if (!range) throw new Error('unknown chat ' + title);
      item.click();
      const shows = () => {
        const ids = [...document.querySelectorAll('.messages [data-id]')].map((e) => Number(e.dataset.id));
        const active = document.querySelector('.chat-item.active');
        // The message list keeps only the rows near its viewport in the page: the chat's one page is
        // loaded once its newest message shows among rows of this chat alone.
        return !!active && titleOf(active) === title && ids.includes(range[1]) && ids.every((id) => id >= range[0] && id <= range[1]);
      };
      for (const t0 = performance.now(); !shows(); await new Promise((r) => setTimeout(r, 10)))
        if (performance.now() - t0 > 10000) throw new Error('chat ' + title + ' did not show its messages');
      return { title, rows: ${PER_CHAT} };
    })()`);
    seen.add(r.title);
    rows += r.rows;
  }
  if (seen.size !== chats) throw new Error(`opened ${seen.size} distinct chats of ${chats}`);
  return rows;
}

interface Run {
  /** From the click on the sign-in button to the chat list shown, ms (host only). */
  signInMs?: number;
  settled: Memory;
  collected: Memory;
  heapMiB?: number;
  /** What V8 holds for its heap (used or not). */
  heapTotalMiB?: number;
  nodes?: number;
}

/** Settles, reads the tree's PSS, collects garbage in the page and reads it again. */
async function measure(pid: number, page: Cdp): Promise<Run> {
  await sleep(SETTLE_MS);
  const settled = treeMemory(pid);
  await page.send("HeapProfiler.collectGarbage");
  await sleep(1000);
  const collected = treeMemory(pid);
  const heap = await page.send<{ usedSize: number; totalSize: number }>("Runtime.getHeapUsage");
  const dom = await page.send<{ nodes: number }>("Memory.getDOMCounters");
  return {
    settled,
    collected,
    heapMiB: heap.usedSize / 1048576,
    heapTotalMiB: heap.totalSize / 1048576,
    nodes: dom.nodes,
  };
}

/** The host signed in as the bench user with `chats` chats; with 200 or fewer it opens every chat. */
async function hostRun(chats: number): Promise<Run> {
  return locked("/tmp/vyntra-fixed-ports.lock", async () => {
    await portFree();
    const dev = await startDevService({ port: 8443 });
    const { ranges, newest } = fill(dev.service.state, chats);
    const p = await launch(hostExe);
    try {
      const { page } = await firstPaint(p, (u) => u === "vyntra://localhost/index.html");
      const signInMs = await signIn(page, newest);
      if (opensEveryChat(chats)) {
        const rows = await openEveryChat(page, ranges, chats);
        if (rows !== chats * PER_CHAT) throw new Error(`loaded ${rows} messages`);
      }
      const run = { ...(await measure(p.pid, page)), signInMs };
      // The keyring outlives the run: the next run must find no stored session.
      await page.evaluate("window.__VYNTRA_IPC__.invoke('plugin:credentials|remove', {})");
      page.close();
      return run;
    } catch (e) {
      throw new Error(`host: ${String(e)}\n${p.output()}`);
    } finally {
      await stop(p);
      await dev.close();
    }
  });
}

async function bareRun(): Promise<Run> {
  const p = await launch(bareExe);
  try {
    const { page } = await firstPaint(p, () => true);
    const run = await measure(p.pid, page);
    page.close();
    return run;
  } finally {
    await stop(p);
  }
}

const opensEveryChat = (chats: number) => chats <= 200;
const describe = (chats: number) =>
  opensEveryChat(chats)
    ? `${chats} chats, every one opened: ${chats * PER_CHAT} loaded messages`
    : `${chats} chats, the list shown, no chat opened`;

console.log(`memory signed in, ${RUNS} rounds of each case; load average at start ${load()}`);
for (const chats of CASES) {
  console.log(`${describe(chats)}:`);
  const host: Run[] = [];
  const bare: Run[] = [];
  for (let i = 0; i < RUNS; i++) {
    const hostFirst = i % 2 === 0;
    if (hostFirst) host.push(await hostRun(chats));
    bare.push(await bareRun());
    if (!hostFirst) host.push(await hostRun(chats));
    const h = host[i];
    console.log(
      `  round ${i + 1} (${hostFirst ? "host first" : "bare first"}): host ${h.settled.pages.toFixed(0)} MiB (JS heap ${h.heapMiB!.toFixed(1)} MiB, ${h.nodes} DOM nodes, ` +
        `signed in to the list in ${h.signInMs!.toFixed(0)} ms), bare ${bare[i].settled.pages.toFixed(0)} MiB, ratio ${(h.settled.pages / bare[i].settled.pages).toFixed(2)}; load ${load()}`,
    );
  }
  const ratios = (f: (r: Run) => number) =>
    spread(
      host.map((h, i) => f(h) / f(bare[i])),
      2,
    );
  for (const at of ["settled", "collected"] as const) {
    const label =
      at === "settled"
        ? `${SETTLE_MS / 1000} s after ${opensEveryChat(chats) ? "the last chat opened" : "the list showed"}`
        : "after a garbage collection in the page";
    const of = (rs: Run[], f: (m: Memory) => number) =>
      spread(
        rs.map((r) => f(r[at])),
        0,
        " MiB",
      );
    console.log(
      `  memory ${label}, every physical page of the tree once: host ${of(host, (m) => m.pages)}, bare view ${of(bare, (m) => m.pages)}, ratio ${ratios((r) => r[at].pages)}${at === "settled" ? " (goal ≤ 1.5)" : ""}`,
    );
    console.log(
      `    of them anonymous and shared memory: host ${of(host, (m) => m.pagesAnon)}, bare view ${of(bare, (m) => m.pagesAnon)}, ratio ${ratios((r) => r[at].pagesAnon)}`,
    );
    console.log(
      `    PSS: host ${of(host, (m) => m.total)}, bare view ${of(bare, (m) => m.total)}, ratio ${ratios((r) => r[at].total)}`,
    );
    console.log(
      `    PSS without file pages (Pss_Anon + Pss_Shmem): host ${of(host, (m) => m.anon)}, bare view ${of(bare, (m) => m.anon)}, ratio ${ratios((r) => r[at].anon)}`,
    );
    console.log(`    host PSS by process (MiB): ${kindsLine(host.map((r) => r[at]))}`);
    console.log(`    bare PSS by process (MiB): ${kindsLine(bare.map((r) => r[at]))}`);
  }
  console.log(
    `  sign-in to the chat list shown: ${spread(
      host.map((r) => r.signInMs!),
      0,
      " ms",
    )}`,
  );
  console.log(
    `  other processes on the machine mapping Qt WebEngine while measuring (PSS shares its pages with them): ${spread([...host, ...bare].flatMap((r) => [r.settled.sharers, r.collected.sharers]))}`,
  );
  console.log(
    `  host page after the collection: JS heap used ${spread(
      host.map((r) => r.heapMiB!),
      1,
      " MiB",
    )} of ${spread(
      host.map((r) => r.heapTotalMiB!),
      1,
      " MiB",
    )}, DOM nodes ${spread(host.map((r) => r.nodes!))}`,
  );
}
console.log(`load average at end ${load()}`);
