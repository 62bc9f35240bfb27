import { createServer, type Server } from "node:http";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";

// Media room tests: a page with livekit-client's Room, and one Chromium per fake
// microphone (the fake capture file is a per-process flag), each fed a sine tone.

const here = dirname(fileURLToPath(import.meta.url));
const CHROMIUM = process.env.VYNTRA_CHROMIUM || "/usr/bin/chromium";

/** The driver page's script: an ES module for the test's own page, or a classic script to inject elsewhere. */
export async function bundleDriver(outDir: string, format: "es" | "iife"): Promise<string> {
  await build({
    configFile: false,
    root: here,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      target: "chrome102",
      minify: false,
      lib: { entry: join(here, "driver.ts"), formats: [format], name: "mediaDriver", fileName: () => "driver.js" },
    },
  });
  return join(outDir, "driver.js");
}

/** A 16-bit mono WAV of a sine tone. */
export function toneWav(hz: number, seconds = 10, rate = 48000, amplitude = 0.5): Buffer {
  const samples = seconds * rate;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) {
    wav.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), 44 + i * 2);
  }
  return wav;
}

export class MediaPages {
  private browsers: Browser[] = [];

  private constructor(
    private readonly dir: string,
    private readonly server: Server,
    readonly origin: string,
  ) {}

  static async start(): Promise<MediaPages> {
    const dir = mkdtempSync(join(tmpdir(), "vyntra-e2e-media-"));
    await bundleDriver(join(dir, "bundle"), "es");
    const html =
      '<!doctype html><meta charset="utf-8"><title>media</title><script type="module" src="/driver.js"></script>';
    const server = createServer((req, res) => {
      if (req.url === "/driver.js") {
        res.writeHead(200, { "Content-Type": "text/javascript; charset=utf-8" });
        res.end(readFileSync(join(dir, "bundle", "driver.js")));
      } else if (req.url === "/") {
        res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" }).end(html);
      } else {
        res.writeHead(404).end();
      }
    });
    const origin = await new Promise<string>((resolve) =>
      server.listen(0, "127.0.0.1", () => {
        const address = server.address();
        resolve(`http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`);
      }),
    );
    return new MediaPages(dir, server, origin);
  }

  /** A WAV file of the tone, for a fake microphone. */
  toneFile(hz: number): string {
    const wav = join(this.dir, `tone-${hz}.wav`);
    writeFileSync(wav, toneWav(hz));
    return wav;
  }

  /** A page in a browser of its own whose microphone plays a tone of `hz` (or the WAV file `wav`, labelled `hz`). */
  async page(hz: number, wav = this.toneFile(hz)): Promise<Page> {
    const browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      args: [
        "--ignore-certificate-errors",
        "--use-fake-device-for-media-stream",
        "--use-fake-ui-for-media-stream",
        `--use-file-for-fake-audio-capture=${wav}`,
        "--allow-loopback-in-peer-connection",
        "--autoplay-policy=no-user-gesture-required",
        "--disable-background-networking",
        "--disable-component-update",
        "--no-first-run",
      ],
    });
    this.browsers.push(browser);
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error(`page error (${hz} Hz):`, e));
    if (process.env.VYNTRA_MEDIA_DEBUG) page.on("console", (m) => console.log(`[${hz}] ${m.text()}`));
    await page.goto(`${this.origin}/`);
    await page.waitForFunction(() => typeof window.media === "object");
    return page;
  }

  async close(): Promise<void> {
    for (const browser of this.browsers) await browser.close().catch(() => {});
    await new Promise<void>((r) => this.server.close(() => r()));
    rmSync(this.dir, { recursive: true, force: true });
  }
}
