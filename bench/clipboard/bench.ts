// copy_image as the page calls it in the real host. For each 4032x3024 photo (JPEG, WebP, PNG),
// after one warm-up copy, every round copies it while set_unread {count: 0} goes every 20 ms, and
// prints the copy time (sending to answer) and the longest wait of those commands (the goal: at
// most 50 ms, so the main thread never stops for longer). Then, for each big picture, a host of its
// own copies it once: the growth of the host's peak resident memory over its size just before,
// beside the budget of 1.25 x the decoded RGBA size + 32 MiB. Run through bench/clipboard/run.sh.
//
//   npx tsx bench/clipboard/bench.ts [rounds, default 7] [all | time | memory]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import { launchHost, type HostProcess } from "../../e2e/host/harness";
import { copyWhilePinging, makePhoto, putBytesInPage } from "../../e2e/host/clipboard-helpers";

const ROUNDS = Number(process.argv[2] ?? 7);
const WHAT = process.argv[3] ?? "all";
const DIR = process.env.VYNTRA_BENCH_PICTURES ?? "/tmp/vyntra-bench-pictures";
const MiB = 1 << 20;

function convert(...args: string[]): void {
  execFileSync("convert", args, { stdio: "ignore" });
}

/** A picture made once and kept in DIR. */
function picture(name: string, make: (path: string) => void): string {
  mkdirSync(DIR, { recursive: true });
  const path = join(DIR, name);
  if (!existsSync(path)) make(path);
  return path;
}

/** A GIF of a few dozen bytes: a logical screen of side x side and one 1 x 1 frame. */
function gifOnScreen(path: string, side: number): void {
  const b = Buffer.alloc(35);
  b.write("GIF89a", 0, "latin1");
  b.writeUInt16LE(side, 6);
  b.writeUInt16LE(side, 8);
  Buffer.from([0x80, 0, 0, 255, 0, 0, 0, 0, 255, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b]).copy(b, 10);
  writeFileSync(path, b);
}

const photos = () => {
  const jpeg = picture("photo-4032x3024.jpg", (p) => makePhoto(p, 4032, 3024));
  return [
    { name: "JPEG", path: jpeg },
    { name: "WebP", path: picture("photo-4032x3024.webp", (p) => convert(jpeg, "-quality", "90", p)) },
    { name: "PNG", path: picture("photo-4032x3024.png", (p) => convert(jpeg, p)) },
  ];
};

/** An all-black PNG of 1 bit a pixel, at zlib's best: 8000 x 8000 is a file of 7,852 bytes. */
function blackPng(path: string, side: number): void {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const frame = Buffer.alloc(4);
    frame.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([frame, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 1; // bit depth; colour type 0 (grey), no interlace
  const rows = Buffer.alloc((1 + Math.ceil(side / 8)) * side);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  writeFileSync(
    path,
    Buffer.concat([
      signature,
      chunk("IHDR", header),
      chunk("IDAT", deflateSync(rows, { level: 9 })),
      chunk("IEND", Buffer.alloc(0)),
    ]),
  );
}

/** Written by clipboard_pictures (built by run.sh): a colour ramp with noise on every pixel. */
const written = (kind: "noisy", side: number) => (p: string) =>
  execFileSync(process.env.VYNTRA_CLIPBOARD_PICTURES ?? "build-bench/bench/clipboard/clipboard_pictures", [
    kind,
    String(side),
    p,
  ]);

const bigPictures = () => [
  ...photos().map((p) => ({ name: `${p.name} 4032x3024 photo`, path: p.path, side: [4032, 3024] })),
  { name: "PNG 8000x8000, 1 bit", path: picture("black-8000.png", (p) => blackPng(p, 8000)), side: [8000, 8000] },
  {
    name: "PNG 11500x11500, 1 bit",
    path: picture("black-11500.png", (p) => blackPng(p, 11500)),
    side: [11500, 11500],
  },
  { name: "JPEG 8000x8000", path: picture("noisy-8000.jpg", written("noisy", 8000)), side: [8000, 8000] },
  { name: "WebP 8000x8000", path: picture("noisy-8000.webp", written("noisy", 8000)), side: [8000, 8000] },
  { name: "JPEG 11000x11000", path: picture("noisy-11000.jpg", written("noisy", 11000)), side: [11000, 11000] },
  { name: "WebP 11000x11000", path: picture("noisy-11000.webp", written("noisy", 11000)), side: [11000, 11000] },
  {
    name: "GIF, logical screen 11500x11500",
    path: picture("screen-11500.gif", (p) => gifOnScreen(p, 11500)),
    side: [11500, 11500],
  },
  {
    name: "GIF, logical screen 11600x11600",
    path: picture("screen-11600.gif", (p) => gifOnScreen(p, 11600)),
    side: [11600, 11600],
  },
];

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

function residentKiB(pid: number): { now: number; peak: number } {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? NaN);
  return { now: field("VmRSS"), peak: field("VmHWM") };
}

async function withHost<T>(work: (host: HostProcess) => Promise<T>): Promise<T> {
  const host = await launchHost();
  try {
    return await work(host);
  } finally {
    await host.stop();
  }
}

async function timing(): Promise<void> {
  console.log(`== copy time and the longest wait of a command sent every 20 ms (${ROUNDS} rounds after one warm-up)`);
  console.log("picture        copy ms: median (min-max)    longest wait ms: median (max)   waits over 50 ms");
  for (const { name, path } of photos()) {
    await withHost(async (host) => {
      const page = await host.page();
      await putBytesInPage(page, "picture", readFileSync(path));
      await copyWhilePinging(page, "picture");
      const copies: number[] = [];
      const longest: number[] = [];
      let over = 0;
      let waits = 0;
      for (let round = 0; round < ROUNDS; round++) {
        const run = await copyWhilePinging(page, "picture");
        if (!run.answer.ok) throw new Error(`${name}: ${String(run.answer.value)}`);
        copies.push(run.copyMs);
        longest.push(Math.max(...run.waits));
        over += run.waits.filter((w) => w > 50).length;
        waits += run.waits.length;
      }
      const f = (v: number) => v.toFixed(0);
      console.log(
        `${name.padEnd(14)} ${f(median(copies))} (${f(Math.min(...copies))}-${f(Math.max(...copies))})`.padEnd(45) +
          `${f(median(longest))} (${f(Math.max(...longest))})`.padEnd(32) +
          `${over} of ${waits}`,
      );
    });
  }
}

async function memory(): Promise<void> {
  console.log("== peak memory growth of one copy (a host of its own for each picture)");
  console.log("picture                            file bytes   decoded MiB   growth MiB   budget MiB   answer");
  for (const { name, path, side } of bigPictures()) {
    const decodedMiB = (side[0] * side[1] * 4) / MiB;
    await withHost(async (host) => {
      const page = await host.page();
      await putBytesInPage(page, "picture", readFileSync(path));
      await new Promise((r) => setTimeout(r, 500));
      const before = residentKiB(host.pid).now;
      writeFileSync(`/proc/${host.pid}/clear_refs`, "5");
      const answer = await page.evaluate<{ ok: boolean; value: unknown }>(
        `window.__VYNTRA_IPC__.invoke('copy_image', window.picture).then(v => ({ok: true, value: v}), e => ({ok: false, value: e}))`,
      );
      const growth = (residentKiB(host.pid).peak - before) / 1024;
      const budget = 1.25 * decodedMiB + 32;
      console.log(
        name.padEnd(34) +
          String(statSync(path).size).padStart(11) +
          decodedMiB.toFixed(1).padStart(14) +
          growth.toFixed(1).padStart(13) +
          (answer.ok ? budget.toFixed(1) : "-").padStart(13) +
          "   " +
          (answer.ok ? "null" : String(answer.value)),
      );
    });
  }
}

if (WHAT === "all" || WHAT === "time") await timing();
if (WHAT === "all" || WHAT === "memory") await memory();
