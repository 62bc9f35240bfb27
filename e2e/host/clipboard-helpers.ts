// Copying a picture from the page while a cheap command goes to the host every few
// milliseconds, and reading back what other programs get from the clipboard.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { buildDir, type PageSession } from "./harness.ts";

export interface CopyRun {
  answer: { ok: boolean; value: unknown };
  /** From sending copy_image to its answer. */
  copyMs: number;
  /** How long each cheap command sent during the copy waited for its answer. */
  waits: number[];
}

/** Hands the file's bytes to the page once, as `window[name]` (a Uint8Array). */
export async function putBytesInPage(page: PageSession, name: string, bytes: Buffer): Promise<void> {
  const chunk = 4 << 20;
  await page.evaluate(`(window[${JSON.stringify(name)}] = new Uint8Array(${bytes.length}), true)`);
  for (let at = 0; at < bytes.length; at += chunk) {
    const part = bytes.subarray(at, at + chunk).toString("base64");
    await page.evaluate(
      `(() => { const b = atob(${JSON.stringify(part)}); const a = window[${JSON.stringify(name)}];` +
        ` for (let i = 0; i < b.length; i++) a[${at} + i] = b.charCodeAt(i); return true; })()`,
    );
  }
}

/**
 * Sends `copy_image` with the bytes in `window[name]` and, from just before it until its answer,
 * `set_unread` {count: 0} every `everyMs` (each waits for the host's main thread).
 */
export function copyWhilePinging(page: PageSession, name: string, everyMs = 20): Promise<CopyRun> {
  return page.evaluate<CopyRun>(`(async () => {
    const ipc = window.__VYNTRA_IPC__;
    const waits = [];
    const pending = [];
    const ping = () => {
      const sent = performance.now();
      pending.push(ipc.invoke('set_unread', {count: 0}).then(() => waits.push(performance.now() - sent), () => waits.push(-1)));
    };
    ping();
    const timer = setInterval(ping, ${everyMs});
    const started = performance.now();
    const answer = await ipc.invoke('copy_image', window[${JSON.stringify(name)}]).then(v => ({ok: true, value: v}), e => ({ok: false, value: e}));
    const copyMs = performance.now() - started;
    clearInterval(timer);
    await Promise.all(pending);
    return {answer, copyMs, waits};
  })()`);
}

function run(cmd: string, args: string[], input?: Buffer): Buffer {
  return execFileSync(cmd, args, { input, maxBuffer: 1 << 30, stdio: [input ? "pipe" : "ignore", "pipe", "pipe"] });
}

/** The clipboard's PNG as another X program reads it: its size and the pixels asked for (RGBA). */
export function clipboardPngAsXclipReadsIt(points: [number, number][]): { width: number; height: number; pixels: number[][] } {
  const png = run("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"]);
  const [width, height] = run("identify", ["-format", "%w %h", "png:-"], png).toString().split(" ").map(Number);
  const pixels = points.map(([x, y]) => [...run("convert", ["png:-", "-crop", `1x1+${x}+${y}`, "-depth", "8", "rgba:-"], png)]);
  return { width, height, pixels };
}

/** The targets the clipboard's owner offers. */
export function clipboardTargets(): string[] {
  return run("xclip", ["-selection", "clipboard", "-t", "TARGETS", "-o"]).toString().split("\n").filter(Boolean);
}

/** The clipboard's image as a Qt program pastes it (host/tests/tools/clipboard_image_reader). */
export function clipboardImageAsQtPastesIt(points: [number, number][]): { width: number; height: number; pixels: number[][] } {
  const out = run(join(buildDir, "host/tests/tools/clipboard_image_reader"), points.map(([x, y]) => `${x},${y}`)).toString().trim().split("\n");
  const [width, height] = out[0].split("x").map(Number);
  return { width, height, pixels: out.slice(1).map((line) => line.split(" ").slice(1).map(Number)) };
}

/** A photo-like JPEG (fractal plasma with noise) with a flat block of `block` colour at 1000,1000–1400,1300. */
export function makePhoto(path: string, width: number, height: number, block = "#2080c0"): void {
  run("convert", ["-size", `${width}x${height}`, "-seed", "7", "plasma:fractal", "-attenuate", "0.3", "+noise", "Gaussian",
    "-fill", block, "-draw", "rectangle 1000,1000 1400,1300", "-quality", "90", path]);
}
