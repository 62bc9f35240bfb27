// Memory signed in: the PSS of the host and all its web-engine processes once a user with 200
// chats has signed in on the login screen and opened every chat, so that the page holds
// 10,000 loaded messages (50 a chat, the first page of each), beside the bare Qt WebEngine
// view of the cold-start benchmark. The dev service runs in this process on the build's
// service port 8443, filled through its own store; the page is driven over the
// remote-debugging endpoint as a user would (typing, clicking the chat list).
// Run through bench/memory/run.sh (X display, D-Bus session, keyring).
//
//   npx tsx bench/memory/bench.ts [runs] [settle ms]
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startDevService } from "../../devservice/src/server";
import { hashPassword, type State } from "../../devservice/src/state";
import { sleep } from "../../e2e/host/harness";
import { bareExe, firstPaint, hostExe, kindsLine, launch, load, median, spread, stop, treePss, type Cdp, type Memory } from "../coldstart/probe";

const RUNS = Number(process.argv[2] ?? 3);
const SETTLE_MS = Number(process.argv[3] ?? 3000);
const CHATS = 200;
const GROUPS = 50;
const PER_CHAT = 50; // the client's page size: opening a chat loads exactly one page
const NICK = "bench";
const PASSWORD = "demo";

function buildSetting(name: string): string | undefined {
  const cache = join(hostExe, "../../CMakeCache.txt");
  try {
    return new RegExp(`^${name}:[A-Z]+=(.*)$`, "m").exec(readFileSync(cache, "utf8"))?.[1];
  } catch {
    return undefined;
  }
}
if (buildSetting("VYNTRA_SERVICE_HOST") !== "localhost:8443" || !buildSetting("VYNTRA_EXTRA_CA_FILE"))
  throw new Error(`${hostExe} is not a development build for localhost:8443 that trusts the dev service (see bench/README.md)`);

/** Runs `fn` while holding the lock file that every user of port 8443 takes. */
async function locked<T>(path: string, fn: () => Promise<T>): Promise<T> {
  const holder = spawn("flock", [path, "sh", "-c", "echo locked; exec cat >/dev/null"], { stdio: ["pipe", "pipe", "inherit"] });
  const ended = new Promise((r) => holder.once("exit", r));
  await new Promise<void>((ok, fail) => {
    holder.stdout!.once("data", () => ok());
    holder.once("exit", () => fail(new Error("flock ended")));
  });
  try {
    return await fn();
  } finally {
    holder.stdin!.end();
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

/** The bench user, 150 direct chats and 50 groups, 50 text messages in each; display title → message id range. */
function fill(state: State): Map<string, [number, number]> {
  const me = state.addUser(NICK, "Бенч", hashPassword(PASSWORD));
  const shared = hashPassword("peer");
  const peers = Array.from({ length: CHATS - GROUPS }, (_, i) => state.addUser(`peer${i + 1}`, `Собеседник ${i + 1}`, shared));
  const ranges = new Map<string, [number, number]>();
  let at = Date.now() - 30 * 24 * 3600_000;
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  for (let c = 0; c < CHATS; c++) {
    const group = c >= CHATS - GROUPS;
    const members = group ? [me.id, ...[0, 1, 2, 3].map((k) => peers[(c * 7 + k * 13) % peers.length].id)] : [me.id, peers[c].id];
    const chat = state.addChat(group ? "group" : "direct", group ? `Группа ${c + 1 - (CHATS - GROUPS)}` : "", members, me.id, at);
    chat.known = new Set(members);
    const ids: number[] = [];
    for (let k = 0; k < PER_CHAT; k++) {
      at += 1000 + Math.floor(rand() * 60_000);
      const sender = members[Math.floor(rand() * members.length)];
      const replyTo = ids.length > 3 && rand() < 0.1 ? ids[ids.length - 1 - Math.floor(rand() * 3)] : null;
      ids.push(state.addMessage(chat, sender, "text", TEXTS[Math.floor(rand() * TEXTS.length)], { createdAt: at, replyTo }).id);
    }
    ranges.set(group ? chat.title : `Собеседник ${c + 1}`, [ids[0], ids[ids.length - 1]]);
  }
  return ranges;
}

async function signIn(page: Cdp): Promise<void> {
  await page.evaluate("document.querySelector('.login input').focus()");
  await page.send("Input.insertText", { text: NICK });
  await page.evaluate("document.querySelector('.login input[type=password]').focus()");
  await page.send("Input.insertText", { text: PASSWORD });
  await page.evaluate("document.querySelector('.login button[type=submit]').click()");
  const deadline = Date.now() + 30000;
  while (!(await page.evaluate<boolean>(`document.querySelectorAll('.chat-item').length === ${CHATS} && !!document.querySelector('.conn.online')`))) {
    if (Date.now() > deadline) throw new Error("the chat list did not show after signing in");
    await sleep(50);
  }
}

/** Clicks every chat in the list and waits until its page of messages shows; returns the rows seen. */
async function openEveryChat(page: Cdp, ranges: Map<string, [number, number]>): Promise<number> {
  let rows = 0;
  const seen = new Set<string>();
  for (let i = 0; i < CHATS; i++) {
    const r = await page.evaluate<{ title: string; rows: number }>(`(async () => {
      const ranges = ${JSON.stringify(Object.fromEntries(ranges))};
      const item = document.querySelectorAll('.chat-item')[${i}];
      const title = item.querySelector('.chat-title').textContent.replace(/^#/, '');
      const range = ranges[title];
      if (!range) throw new Error('unknown chat ' + title);
      item.click();
      const shows = () => {
        const ids = [...document.querySelectorAll('.messages [data-id]')].map((e) => Number(e.dataset.id));
        return item.classList.contains('active') && ids.length === ${PER_CHAT} && ids.every((id) => id >= range[0] && id <= range[1]);
      };
      for (const t0 = performance.now(); !shows(); await new Promise((r) => setTimeout(r, 10)))
        if (performance.now() - t0 > 10000) throw new Error('chat ' + title + ' did not show its messages');
      return { title, rows: ${PER_CHAT} };
    })()`);
    seen.add(r.title);
    rows += r.rows;
  }
  if (seen.size !== CHATS) throw new Error(`opened ${seen.size} distinct chats of ${CHATS}`);
  return rows;
}

interface Run {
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
  const settled = treePss(pid);
  await page.send("HeapProfiler.collectGarbage");
  await sleep(1000);
  const collected = treePss(pid);
  const heap = await page.send<{ usedSize: number; totalSize: number }>("Runtime.getHeapUsage");
  const dom = await page.send<{ nodes: number }>("Memory.getDOMCounters");
  return { settled, collected, heapMiB: heap.usedSize / 1048576, heapTotalMiB: heap.totalSize / 1048576, nodes: dom.nodes };
}

async function hostRun(): Promise<Run> {
  return locked("/tmp/vyntra-8443.lock", async () => {
    await portFree();
    const dev = await startDevService({ port: 8443 });
    const ranges = fill(dev.service.state);
    const p = await launch(hostExe);
    try {
      const { page } = await firstPaint(p, (u) => u === "vyntra://localhost/index.html");
      await signIn(page);
      const rows = await openEveryChat(page, ranges);
      if (rows !== CHATS * PER_CHAT) throw new Error(`loaded ${rows} messages`);
      const run = await measure(p.pid, page);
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

console.log(`memory signed in (${CHATS} chats, ${CHATS * PER_CHAT} loaded messages), ${RUNS} runs each; load average at start ${load()}`);
const host: Run[] = [];
const bare: Run[] = [];
for (let i = 0; i < RUNS; i++) {
  host.push(await hostRun());
  bare.push(await bareRun());
  console.log(`  run ${i + 1}: host ${host[i].settled.total.toFixed(0)} MiB (JS heap ${host[i].heapMiB!.toFixed(1)} MiB, ${host[i].nodes} DOM nodes), bare ${bare[i].settled.total.toFixed(0)} MiB`);
}
for (const at of ["settled", "collected"] as const) {
  const label = at === "settled" ? `${SETTLE_MS / 1000} s after the last chat opened` : "after a garbage collection in the page";
  const h = host.map((r) => r[at].total);
  const b = bare.map((r) => r[at].total);
  console.log(`PSS ${label}: host ${spread(h, 0, " MiB")}, bare view ${spread(b, 0, " MiB")}, ratio ${(median(h) / median(b)).toFixed(2)}${at === "settled" ? " (goal ≤ 1.5)" : ""}`);
  console.log(`  without file pages (Pss_Anon + Pss_Shmem): host ${spread(host.map((r) => r[at].anon), 0, " MiB")}, bare view ${spread(bare.map((r) => r[at].anon), 0, " MiB")}, ratio ${(median(host.map((r) => r[at].anon)) / median(bare.map((r) => r[at].anon))).toFixed(2)}`);
  console.log(`  host by process (MiB): ${kindsLine(host.map((r) => r[at]))}`);
  console.log(`  bare by process (MiB): ${kindsLine(bare.map((r) => r[at]))}`);
}
console.log(`other processes on the machine mapping Qt WebEngine while measuring (PSS shares its pages with them): ${spread([...host, ...bare].flatMap((r) => [r.settled.sharers, r.collected.sharers]))}`);
console.log(`host page after the collection: JS heap used ${spread(host.map((r) => r.heapMiB!), 1, " MiB")} of ${spread(host.map((r) => r.heapTotalMiB!), 1, " MiB")}, DOM nodes ${spread(host.map((r) => r.nodes!))}; load average at end ${load()}`);
