// copy_image in the real host: a photo reaches the clipboard for other programs while
// the host keeps answering the page. Needs an X display (scripts/test), xclip and ImageMagick.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { launchHost, makeSandbox, type HostProcess } from "./harness.ts";
import { clipboardImageAsQtPastesIt, clipboardPngAsXclipReadsIt, clipboardTargets, copyWhilePinging, makePhoto, putBytesInPage } from "./clipboard-helpers.ts";

const hosts: HostProcess[] = [];
after(async () => {
  for (const host of hosts) await host.stop();
});

test("a 4032x3024 photo reaches the clipboard while the host keeps answering", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox();
  const photo = join(sandbox.home, "photo.jpg");
  makePhoto(photo, 4032, 3024);
  const host = await launchHost({ sandbox });
  hosts.push(host);
  const page = await host.page();
  await putBytesInPage(page, "photo", readFileSync(photo));

  const run = await copyWhilePinging(page, "photo", 20);
  assert.deepEqual(run.answer, { ok: true, value: null });
  const longest = Math.max(...run.waits);
  console.log(`copy ${run.copyMs.toFixed(0)} ms, ${run.waits.length} commands, longest wait ${longest.toFixed(0)} ms`);
  assert.ok(!run.waits.includes(-1), "a command sent during the copy failed");
  assert.ok(longest <= 250, `a command waited ${longest.toFixed(0)} ms during the copy`);

  // Inside the flat block, and a corner of the noisy picture compared between the two readers.
  const points: [number, number][] = [[1200, 1150], [0, 0], [4031, 3023]];
  assert.ok(clipboardTargets().includes("image/png"), clipboardTargets().join(" "));
  for (const [reader, back] of [["xclip", clipboardPngAsXclipReadsIt(points)], ["a Qt program", clipboardImageAsQtPastesIt(points)]] as const) {
    assert.equal(`${back.width}x${back.height}`, "4032x3024", reader);
    const [r, g, b, a] = back.pixels[0];
    assert.ok(Math.abs(r - 0x20) <= 8 && Math.abs(g - 0x80) <= 8 && Math.abs(b - 0xc0) <= 8 && a === 255, `${reader}: ${back.pixels[0]}`);
  }
  assert.deepEqual(clipboardPngAsXclipReadsIt(points).pixels, clipboardImageAsQtPastesIt(points).pixels);
  await host.stop();
});
