// Cold start: from starting the program to its first contentful paint (the host: the login
// screen of a new user; the bare view: its one-word page), read over the remote-debugging
// endpoint, and the memory of the program and all its web-engine processes (every physical
// page once, and PSS) at that moment and a few seconds later. After one warm-up of each, every
// round runs both, and which goes first alternates from round to round.
// Run through bench/coldstart/run.sh (X display, D-Bus session, keyring).
//
//   npx tsx bench/coldstart/bench.ts [rounds, default 10] [settle ms, default 3000]
import { sleep } from "../../e2e/host/harness";
import {
  bareExe,
  firstPaint,
  hostExe,
  kindsLine,
  launch,
  load,
  median,
  spread,
  stop,
  treeMemory,
  type Memory,
} from "./probe";

const RUNS = Number(process.argv[2] ?? 10);
const SETTLE_MS = Number(process.argv[3] ?? 3000);

interface Run {
  ms: number;
  atPaint: Memory;
  settled: Memory;
}

async function once(which: "host" | "bare"): Promise<Run> {
  const p = await launch(which === "host" ? hostExe : bareExe);
  try {
    const match = which === "host" ? (u: string) => u === "vyntra://localhost/index.html" : () => true;
    const { page, coldStartMs } = await firstPaint(p, match);
    const atPaint = treeMemory(p.pid);
    if (which === "host" && !(await page.evaluate<boolean>("!!document.querySelector('.login form')")))
      throw new Error("the host painted something other than the login screen");
    await sleep(SETTLE_MS);
    const settled = treeMemory(p.pid);
    page.close();
    return { ms: coldStartMs, atPaint, settled };
  } catch (e) {
    throw new Error(`${which}: ${String(e)}\n${p.output()}`);
  } finally {
    await stop(p);
  }
}

console.log(`cold start, ${RUNS} rounds; load average at start ${load()}`);
await once("host");
await once("bare");
const host: Run[] = [];
const bare: Run[] = [];
for (let i = 0; i < RUNS; i++) {
  // Which program goes first alternates, so neither always meets the machine as the other left it.
  const hostFirst = i % 2 === 0;
  if (hostFirst) host.push(await once("host"));
  bare.push(await once("bare"));
  if (!hostFirst) host.push(await once("host"));
  const h = host[i];
  const b = bare[i];
  console.log(
    `  round ${i + 1} (${hostFirst ? "host first" : "bare first"}): host ${h.ms.toFixed(0)} ms ${h.atPaint.pages.toFixed(0)} MiB, ` +
      `bare ${b.ms.toFixed(0)} ms ${b.atPaint.pages.toFixed(0)} MiB, ratio ${(h.ms / b.ms).toFixed(2)} time, ${(h.atPaint.pages / b.atPaint.pages).toFixed(2)} memory; load ${load()}`,
  );
}
const ms = (rs: Run[]) => rs.map((r) => r.ms);
const ratios = host.map((h, i) => h.ms / bare[i].ms);
const ratiosOf = (f: (r: Run) => number) => host.map((h, i) => f(h) / f(bare[i]));
console.log(`to first contentful paint: host ${spread(ms(host), 0, " ms")}, bare view ${spread(ms(bare), 0, " ms")}`);
console.log(
  `  ratio host/bare: ${spread(ratios, 2)} (median of the rounds' ratios), goal ≤ 1.25; ratio of the medians ${(median(ms(host)) / median(ms(bare))).toFixed(2)}`,
);
for (const at of ["atPaint", "settled"] as const) {
  const label = at === "atPaint" ? "at first paint" : `${SETTLE_MS / 1000} s later`;
  const of = (rs: Run[], f: (m: Memory) => number) => rs.map((r) => f(r[at]));
  console.log(
    `memory ${label}, every physical page of the tree once: host ${spread(
      of(host, (m) => m.pages),
      0,
      " MiB",
    )}, bare view ${spread(
      of(bare, (m) => m.pages),
      0,
      " MiB",
    )}, ` +
      `ratio ${spread(
        ratiosOf((r) => r[at].pages),
        2,
      )}${at === "atPaint" ? " (goal ≤ 1.15)" : ""}`,
  );
  console.log(
    `  of them anonymous and shared memory: host ${spread(
      of(host, (m) => m.pagesAnon),
      0,
      " MiB",
    )}, bare view ${spread(
      of(bare, (m) => m.pagesAnon),
      0,
      " MiB",
    )}, ratio ${spread(
      ratiosOf((r) => r[at].pagesAnon),
      2,
    )}`,
  );
  console.log(
    `  PSS: host ${spread(
      of(host, (m) => m.total),
      0,
      " MiB",
    )}, bare view ${spread(
      of(bare, (m) => m.total),
      0,
      " MiB",
    )}, ratio ${spread(
      ratiosOf((r) => r[at].total),
      2,
    )}`,
  );
  console.log(`  host PSS by process (MiB): ${kindsLine(host.map((r) => r[at]))}`);
  console.log(`  bare PSS by process (MiB): ${kindsLine(bare.map((r) => r[at]))}`);
}
console.log(
  `other processes on the machine mapping Qt WebEngine while measuring (PSS shares its pages with them): ${spread([...host, ...bare].flatMap((r) => [r.atPaint.sharers, r.settled.sharers]))}`,
);
console.log(`load average at end ${load()}`);
