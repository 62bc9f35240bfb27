// @vitest-environment node
// The badge images as a real canvas paints them: the painter runs in Chromium, and the pixels come back here.
// Set BADGE_PNG_DIR to also write each image there as a PNG file, to look at.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type Page } from "playwright-core";
import ts from "typescript";
import { build, type Rollup } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BADGE_BASE_IMAGE } from "./badgeBase";
import { OVERLAY_BADGE, TRAY_BADGE } from "./badgePainter";

const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

interface Painted {
  rgba: number[];
  png: string;
}

declare global {
  interface Window {
    paintBadgeImage?: (kind: "tray" | "overlay" | "base", count: number) => Promise<Painted>;
    pageBadge?: { updateUnreadBadge(count: number): Promise<void> };
    hostCalls?: Array<[string, unknown]>;
  }
}

/** The badge module with everything it imports, as one module script for the page. */
async function bundledBadgeModule(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: fileURLToPath(new URL("./unreadBadge.ts", import.meta.url)), formats: ["es"], fileName: "badge" },
    },
  });
  const output = (Array.isArray(result) ? result[0] : result) as Rollup.RollupOutput;
  return `${output.output[0].code}\nwindow.pageBadge = { updateUnreadBadge };`;
}

function pngSize(bytes: number[]): [number, number] {
  const view = Buffer.from(bytes);
  expect(view.subarray(1, 4).toString()).toBe("PNG");
  return [view.readUInt32BE(16), view.readUInt32BE(20)];
}

function painterModule(): string {
  const source = readFileSync(fileURLToPath(new URL("./badgePainter.ts", import.meta.url)), "utf8");
  const js = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2020 },
  }).outputText;
  return `${js}
const base = new Image();
base.src = ${JSON.stringify(BADGE_BASE_IMAGE)};
const ready = base.decode();
window.paintBadgeImage = async (kind, count) => {
  await ready;
  const canvas = new OffscreenCanvas(32, 32);
  const ctx = canvas.getContext("2d");
  if (kind === "tray") paintTrayImage(ctx, base, count);
  else if (kind === "overlay") paintOverlayImage(ctx, count);
  else ctx.drawImage(base, 0, 0, 32, 32);
  const rgba = Array.from(ctx.getImageData(0, 0, 32, 32).data);
  const blob = await canvas.convertToBlob({ type: "image/png" });
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return { rgba, png: btoa(binary) };
};`;
}

type Rgba = [number, number, number, number];

class Image32 {
  constructor(readonly rgba: number[]) {}
  at(x: number, y: number): Rgba {
    const i = (y * 32 + x) * 4;
    return [this.rgba[i], this.rgba[i + 1], this.rgba[i + 2], this.rgba[i + 3]];
  }
  /** The bounding box of the nearly white, opaque pixels inside a badge's disc: the drawn text. */
  whiteBox(square: { x: number; y: number; side: number }): {
    left: number;
    right: number;
    top: number;
    bottom: number;
    count: number;
  } {
    const box = { left: 32, right: -1, top: 32, bottom: -1, count: 0 };
    for (let y = square.y; y < square.y + square.side; y++)
      for (let x = square.x; x < square.x + square.side; x++) {
        const half = square.side / 2;
        if (Math.hypot(x + 0.5 - square.x - half, y + 0.5 - square.y - half) > half - 0.5) continue;
        const [r, g, b, a] = this.at(x, y);
        if (a > 250 && r > 235 && g > 200 && b > 200) {
          box.count++;
          box.left = Math.min(box.left, x);
          box.right = Math.max(box.right, x);
          box.top = Math.min(box.top, y);
          box.bottom = Math.max(box.bottom, y);
        }
      }
    return box;
  }
}

const RED: Rgba = [0xd9, 0x34, 0x3a, 255];
const CLEAR: Rgba = [0, 0, 0, 0];

describe.skipIf(!existsSync(CHROMIUM))("badge pixels", () => {
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    const args = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
    browser = await chromium.launch({ executablePath: CHROMIUM, args });
    page = await browser.newPage();
    await page.addScriptTag({ type: "module", content: painterModule() });
    await page.waitForFunction(() => window.paintBadgeImage !== undefined);
  }, 30_000);

  afterAll(async () => {
    await browser?.close();
  });

  async function paint(kind: "tray" | "overlay" | "base", count: number): Promise<Image32> {
    const painted = await page.evaluate(([k, c]) => window.paintBadgeImage!(k, c), [kind, count] as const);
    const dir = process.env.BADGE_PNG_DIR;
    if (dir) {
      mkdirSync(dir, { recursive: true });
      writeFileSync(join(dir, `badge-${kind}-${count}.png`), Buffer.from(painted.png, "base64"));
    }
    expect(Buffer.from(painted.png, "base64").subarray(1, 4).toString()).toBe("PNG");
    return new Image32(painted.rgba);
  }

  // Text width on the overlay, in pixels, grows with the number of characters.
  const counts: Array<[number, number, number]> = [
    // count, narrowest text width, widest text width (overlay)
    [1, 6, 14],
    [9, 8, 15],
    [10, 16, 25],
    [99, 16, 25],
    [100, 20, 30],
  ];

  it.each(counts)("overlay %i: white text centred on a red disc, corners clear", async (count, minWidth, maxWidth) => {
    const image = await paint("overlay", count);
    for (const [x, y] of [
      [0, 0],
      [31, 0],
      [0, 31],
      [31, 31],
    ])
      expect(image.at(x, y)).toEqual(CLEAR);
    // Inside the disc, clear of the text: above and below it, and in the upper corners of the disc.
    for (const [x, y] of [
      [16, 2],
      [16, 29],
      [7, 7],
      [24, 7],
    ])
      expect(image.at(x, y)).toEqual(RED);
    const text = image.whiteBox(OVERLAY_BADGE);
    expect(text.count).toBeGreaterThan(10);
    const width = text.right - text.left + 1;
    expect(width).toBeGreaterThanOrEqual(minWidth);
    expect(width).toBeLessThanOrEqual(maxWidth);
    expect(Math.abs((text.left + text.right + 1) / 2 - 16)).toBeLessThanOrEqual(1.5);
    expect(Math.abs((text.top + text.bottom + 1) / 2 - 17.28)).toBeLessThanOrEqual(3);
  });

  it.each(counts)("tray %i: the logo, with the badge in the lower right corner", async (count) => {
    const base = await paint("base", 0);
    const image = await paint("tray", count);
    // Outside the badge's disc the tray image is the logo itself.
    for (const [x, y] of [
      [0, 0],
      [5, 5],
      [16, 4],
      [4, 16],
      [31, 0],
      [0, 31],
      [12, 12],
      [10, 27],
    ]) {
      expect(image.at(x, y)).toEqual(base.at(x, y));
    }
    for (const [x, y] of [
      [22, 14],
      [22, 30],
      [17, 16],
      [27, 16],
    ])
      expect(image.at(x, y)).toEqual(RED);
    const text = image.whiteBox(TRAY_BADGE);
    expect(text.count).toBeGreaterThan(4);
    expect(text.left).toBeGreaterThanOrEqual(13);
    expect(text.top).toBeGreaterThanOrEqual(13);
    expect(Math.abs((text.left + text.right + 1) / 2 - 22)).toBeLessThanOrEqual(1.5);
  });
});

describe.skipIf(!existsSync(CHROMIUM))("the page's badge in a real web view", () => {
  let browser: Browser;

  beforeAll(async () => {
    const args = process.getuid?.() === 0 ? ["--no-sandbox"] : [];
    browser = await chromium.launch({ executablePath: CHROMIUM, args });
  }, 30_000);

  afterAll(async () => {
    await browser?.close();
  });

  it("sends 32 by 32 PNGs that hold exactly the painted images", async () => {
    const page = await browser.newPage();
    await page.addInitScript(() => {
      window.hostCalls = [];
      window.__VYNTRA_IPC__ = {
        isDesktop: true,
        invoke: async (command, payload) => {
          window.hostCalls!.push([command, payload]);
          return null;
        },
        createChannel: () => ({ __vyntraChannel: 1 }),
      };
    });
    await page.goto("about:blank");
    await page.addScriptTag({ type: "module", content: await bundledBadgeModule() });
    await page.addScriptTag({ type: "module", content: painterModule() });
    await page.waitForFunction(() => window.pageBadge !== undefined && window.paintBadgeImage !== undefined);

    const calls = await page.evaluate(async () => {
      await window.pageBadge!.updateUnreadBadge(42);
      await window.pageBadge!.updateUnreadBadge(42);
      return window.hostCalls!;
    });
    expect(calls).toHaveLength(1);
    const [command, payload] = calls[0] as [string, { count: number; tray: number[]; overlay: number[] }];
    expect(command).toBe("set_unread");
    expect(payload.count).toBe(42);
    expect(pngSize(payload.tray)).toEqual([32, 32]);
    expect(pngSize(payload.overlay)).toEqual([32, 32]);

    const decoded = await page.evaluate(async ({ tray, overlay }) => {
      const pixels = async (bytes: number[]) => {
        const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: "image/png" }));
        const canvas = new OffscreenCanvas(32, 32);
        const ctx = canvas.getContext("2d")!;
        ctx.drawImage(bitmap, 0, 0);
        return Array.from(ctx.getImageData(0, 0, 32, 32).data);
      };
      return {
        tray: await pixels(tray),
        overlay: await pixels(overlay),
        paintedTray: (await window.paintBadgeImage!("tray", 42)).rgba,
        paintedOverlay: (await window.paintBadgeImage!("overlay", 42)).rgba,
      };
    }, payload);
    expect(decoded.tray).toEqual(decoded.paintedTray);
    expect(decoded.overlay).toEqual(decoded.paintedOverlay);
    await page.close();
  }, 30_000);
});
