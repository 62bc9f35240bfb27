// The dev service's media room with four participants, each a Chromium whose fake microphone loops
// its own tone (0.5 s of silence, then 1.5 s of tone): the service's CPU time over the run, and the
// delay from a tone onset at a sender's microphone to the same onset in what each other one hears.
//   npx tsx bench/media/bench.ts [seconds]
import { fork } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { MediaPages, toneWav } from "../../e2e/web/media-page/harness";

const here = dirname(fileURLToPath(import.meta.url));
const seconds = Number(process.argv[2] ?? 60);
const TONES = [440, 550, 660, 880];
const PERIOD = 2;
const SILENCE = 0.5;
const SETTLE = 5;

const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const pct = (xs: number[], p: number) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x: number) => x.toFixed(1) + " ms";

// In each page: one AudioWorklet per track finds the first sample above a fifth of the tone's
// amplitude after at least 0.25 s without one (a decoded onset rises over a few samples). Its audio time becomes page time through the smallest (arrival − audio time)
// of the worklet's regular pings over the last 3 s, so that render bursts do not show.
const WORKLET = `
registerProcessor("onset", class extends AudioWorkletProcessor {
  quiet = 0;
  next = 0;
  process(inputs) {
    const ch = inputs[0][0];
    if (!ch) return true;
    let hit = -1;
    for (let i = 0; i < ch.length && hit < 0; i++) if (Math.abs(ch[i]) > 0.1) hit = i;
    if (hit >= 0 && this.quiet >= 0.25) this.port.postMessage({ onset: currentTime + hit / sampleRate });
    this.quiet = hit < 0 ? this.quiet + ch.length / sampleRate : 0;
    if (currentTime >= this.next) {
      this.next = currentTime + 0.1;
      this.port.postMessage({ ping: currentTime });
    }
    return true;
  }
});`;

const PAGE = `(() => {
  const audio = new AudioContext();
  const ready = audio.resume().then(() =>
    audio.audioWorklet.addModule(URL.createObjectURL(new Blob([${JSON.stringify(WORKLET)}], { type: "text/javascript" }))));
  const found = [];
  window.onsets = {
    async watch(label, track) {
      await ready;
      const node = new AudioWorkletNode(audio, "onset");
      audio.createMediaStreamSource(new MediaStream([track])).connect(node).connect(audio.destination);
      const skews = [];
      node.port.onmessage = ({ data }) => {
        const now = performance.timeOrigin + performance.now();
        const t = (data.ping ?? data.onset) * 1000;
        skews.push({ now, skew: now - t });
        while (skews[0].now < now - 3000) skews.shift();
        if (data.onset !== undefined) found.push({ label, at: t + Math.min(...skews.map((s) => s.skew)) });
      };
    },
    take: () => found.splice(0),
  };
})()`;

function silenceThenTone(hz: number): Buffer {
  const wav = toneWav(hz, PERIOD);
  wav.fill(0, 44, 44 + SILENCE * 48000 * 2);
  return wav;
}

interface Cpu {
  user: number;
  system: number;
}

const dir = mkdtempSync(join(tmpdir(), "vyntra-bench-media-"));
const ids = TONES.map((hz) => `tone-${hz}`);
const room = fork(join(here, "room.ts"), ids, { execArgv: ["--import", "tsx"] });
const replies: ((m: unknown) => void)[] = [];
room.on("message", (m) => replies.shift()?.(m));
const reply = <T>(send?: string) =>
  new Promise<T>((resolve) => {
    replies.push((m) => resolve(m as T));
    if (send) room.send(send);
  });
const started = reply<{ joins: { url: string; token: string }[] }>();
let pages: MediaPages | undefined;
try {
  const [{ joins }, mediaPages] = await Promise.all([started, MediaPages.start()]);
  pages = mediaPages;
  const page: Page[] = [];
  for (const [i, hz] of TONES.entries()) {
    const wav = join(dir, `${hz}.wav`);
    writeFileSync(wav, silenceThenTone(hz));
    page.push(await pages.page(hz, wav));
    await page[i].evaluate(([u, t]) => window.media.join(u, t), [joins[i].url, joins[i].token]);
    await page[i].evaluate(() => window.media.publish());
  }
  for (const [i, p] of page.entries()) {
    const others = ids.filter((_, j) => j !== i);
    await p.waitForFunction((n) => window.media.state().heard.length === n, others.length, { timeout: 20_000 });
    await p.evaluate(PAGE);
    await p.evaluate(`onsets.watch("local", media.track())`);
    for (const id of others)
      await p.evaluate(`onsets.watch(${JSON.stringify(id)}, media.track(${JSON.stringify(id)}))`);
  }

  // Joining and the first seconds of each subscription are not part of the steady room.
  await new Promise((r) => setTimeout(r, SETTLE * 1000));
  const load = loadavg()[0];
  const cpu0 = await reply<{ cpu: Cpu }>("cpu");
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const cpu1 = await reply<{ cpu: Cpu }>("cpu");
  const t1 = Date.now();
  const wall = (t1 - t0) / 1000;
  const found = await Promise.all(page.map((p) => p.evaluate<{ label: string; at: number }[]>("onsets.take()")));
  const version = page[0].context().browser()!.version();

  // Each onset at a sender's microphone within the run (but its last second) is looked for at every
  // receiver: the first onset it hears from that sender within 1 s after.
  const delays: number[] = [];
  const lines: string[] = [];
  let missed = 0;
  for (const [s, sender] of ids.entries()) {
    const local = found[s].filter((o) => o.label === "local" && o.at >= t0 && o.at < t1 - 1000).map((o) => o.at);
    const mine: number[] = [];
    for (const [r, heard] of found.entries()) {
      if (r === s) continue;
      const at = heard.filter((o) => o.label === sender).map((o) => o.at);
      for (const l of local) {
        const d = at.find((a) => a >= l && a - l < 1000);
        if (d === undefined) missed++;
        else mine.push(d - l);
      }
    }
    delays.push(...mine);
    if (mine.length)
      lines.push(`  from ${sender}: ${local.length} onsets, median ${ms(pct(mine, 0.5))}, p95 ${ms(pct(mine, 0.95))}`);
  }

  const used = (cpu1.cpu.user - cpu0.cpu.user + cpu1.cpu.system - cpu0.cpu.system) / 1000;
  const user = (cpu1.cpu.user - cpu0.cpu.user) / 1000;
  const streams = TONES.length;
  const forwarded = streams * (streams - 1);
  console.log(
    `media room, ${streams} participants, ${wall.toFixed(1)} s, Chromium ${version}; load average ${load.toFixed(2)} at start`,
  );
  console.log(
    `service CPU: ${(used / 1000).toFixed(2)} s (user ${(user / 1000).toFixed(2)} s) = ${((100 * used) / 1000 / wall).toFixed(1)}% of one core; ` +
      `${ms(used / (streams * wall))} per second of published audio (${streams} streams), ${ms(used / (forwarded * wall))} per forwarded stream-second (${forwarded})`,
  );
  console.log(
    `onset delay, sender's microphone to receiver: ${delays.length} heard, median ${ms(pct(delays, 0.5))}, p95 ${ms(pct(delays, 0.95))}` +
      `, max ${ms(Math.max(...delays))}; ${missed} not heard within 1 s`,
  );
  for (const line of lines) console.log(line);
} finally {
  // The service first: the pages then see the room end rather than each other leave it.
  const exited = new Promise((r) => (room.exitCode !== null ? r(null) : room.once("exit", r)));
  if (room.connected) room.send("stop");
  await exited;
  await pages?.close();
  rmSync(dir, { recursive: true, force: true });
}
