// Cold start: from starting the program to its first contentful paint (the host: the login
// screen of a new user; the bare view: its one-word page), read over the remote-debugging
// endpoint, and the PSS of the program and all its web-engine processes at that moment and
// a few seconds later. Runs alternate host and bare view after one warm-up of each.
// Run through bench/coldstart/run.sh (X display, D-Bus session, keyring).
//
//   npx tsx bench/coldstart/bench.ts [runs] [settle ms]
import { sleep } from "../../e2e/host/harness";
import { bareExe, firstPaint, hostExe, kindsLine, launch, load, median, spread, stop, treePss, type Memory } from "./probe";

const RUNS = Number(process.argv[2] ?? 7);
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
    const atPaint = treePss(p.pid);
    if (which === "host" && !(await page.evaluate<boolean>("!!document.querySelector('.login form')")))
      throw new Error("the host painted something other than the login screen");
    await sleep(SETTLE_MS);
    const settled = treePss(p.pid);
    page.close();
    return { ms: coldStartMs, atPaint, settled };
  } catch (e) {
    throw new Error(`${which}: ${String(e)}\n${p.output()}`);
  } finally {
    await stop(p);
  }
}

console.log(`cold start, ${RUNS} runs each; load average at start ${load()}`);
await once("host");
await once("bare");
const host: Run[] = [];
const bare: Run[] = [];
for (let i = 0; i < RUNS; i++) {
  host.push(await once("host"));
  bare.push(await once("bare"));
  console.log(`  run ${i + 1}: host ${host[i].ms.toFixed(0)} ms ${host[i].atPaint.total.toFixed(0)} MiB, bare ${bare[i].ms.toFixed(0)} ms ${bare[i].atPaint.total.toFixed(0)} MiB`);
}
const ms = (rs: Run[]) => rs.map((r) => r.ms);
const pss = (rs: Run[], at: "atPaint" | "settled") => rs.map((r) => r[at].total);
const anon = (rs: Run[], at: "atPaint" | "settled") => rs.map((r) => r[at].anon);
const ratios = host.map((h, i) => h.ms / bare[i].ms);
console.log(`to first contentful paint: host ${spread(ms(host), 0, " ms")}, bare view ${spread(ms(bare), 0, " ms")}`);
console.log(`  ratio host/bare: ${(median(ms(host)) / median(ms(bare))).toFixed(2)} (medians; per run ${spread(ratios, 2)}), goal ≤ 1.25`);
for (const at of ["atPaint", "settled"] as const) {
  const label = at === "atPaint" ? "at first paint" : `${SETTLE_MS / 1000} s later`;
  console.log(`PSS ${label}: host ${spread(pss(host, at), 0, " MiB")}, bare view ${spread(pss(bare, at), 0, " MiB")}, ratio ${(median(pss(host, at)) / median(pss(bare, at))).toFixed(2)}`);
  console.log(`  without file pages (Pss_Anon + Pss_Shmem): host ${spread(anon(host, at), 0, " MiB")}, bare view ${spread(anon(bare, at), 0, " MiB")}, ratio ${(median(anon(host, at)) / median(anon(bare, at))).toFixed(2)}`);
  console.log(`  host by process (MiB): ${kindsLine(host.map((r) => r[at]))}`);
  console.log(`  bare by process (MiB): ${kindsLine(bare.map((r) => r[at]))}`);
}
console.log(`other processes on the machine mapping Qt WebEngine while measuring (PSS shares its pages with them): ${spread([...host, ...bare].flatMap((r) => [r.atPaint.sharers, r.settled.sharers]))}`);
console.log(`load average at end ${load()}`);
