// copy_image in the real host: a photo reaches the clipboard for other programs while
// the host keeps answering the page. Needs an X display (scripts/test), xclip and ImageMagick.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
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

test("a picture of noise comes back from the clipboard pixel for pixel", { timeout: 120_000 }, async () => {
  const sandbox = makeSandbox();
  // About 4 MB as a file: its body reaches the host in several pieces.
  const noise = join(sandbox.home, "noise.png");
  const make = ["-size", "1201x900", "xc:gray", "+noise", "Random", "-alpha", "set", "-channel", "A", "-fx", "rand()"];
  execFileSync("convert", [...make, "+channel", "-depth", "8", `PNG32:${noise}`]);
  const host = await launchHost({ sandbox });
  hosts.push(host);
  const page = await host.page();
  await putBytesInPage(page, "noise", readFileSync(noise));
  const run = await copyWhilePinging(page, "noise");
  assert.deepEqual(run.answer, { ok: true, value: null });
  const back = join(sandbox.home, "back.png");
  writeFileSync(back, execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-o"], { maxBuffer: 1 << 30 }));
  // compare prints the number of differing pixels and exits with 1 when there are any.
  const differing = spawnSync("compare", ["-metric", "AE", noise, back, "null:"], { encoding: "utf8" }).stderr.trim();
  assert.equal(differing, "0");
  await host.stop();
});
