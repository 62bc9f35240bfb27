import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { AppHarness } from "./app";

// The noise step measured in Chromium: speech (espeak-ng) with pauses, mixed with noise (sox) at
// 48 kHz, rendered through the suppressor's worklet. Noise is measured in the pauses, speech in
// the stretches where the clean speech is loud.

const RATE = 48_000;
const FRAME = 960; // 20 ms
/** Pauses this close to speech are left out: the suppressor's delay and its release. */
const MARGIN_FRAMES = 10;
/** The first stretch passes unprocessed while the model loads. */
const SKIP_S = 0.5;

const SENTENCES = [
  "The quick brown fox jumps over the lazy dog near the river bank.",
  "Please call me back when you have a minute, the meeting starts at noon.",
];

let dir: string;
let h: AppHarness;

function readPcm16(path: string): Float32Array {
  const raw = execFileSync("sox", [path, "-t", "raw", "-r", String(RATE), "-c", "1", "-b", "16", "-e", "signed", "-"], {
    maxBuffer: 1 << 28,
  });
  const out = new Float32Array(raw.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = raw.readInt16LE(i * 2) / 32768;
  return out;
}

function speech(text: string): Float32Array {
  const path = join(dir, `speech-${text.length}.wav`);
  execFileSync("espeak-ng", ["-v", "en-us", "-s", "150", "-w", path, text]);
  return readPcm16(path);
}

function noise(kind: string, seconds: number, volume: number): Float32Array {
  const path = join(dir, `${kind}.wav`);
  execFileSync("sox", [
    "-n",
    "-r",
    String(RATE),
    "-c",
    "1",
    "-b",
    "16",
    "-e",
    "signed",
    path,
    "synth",
    String(seconds),
    kind,
    "vol",
    String(volume),
  ]);
  return readPcm16(path);
}

/** 1.5 s pause, speech, 2 s pause, speech, 2 s pause. */
function cleanSpeech(): Float32Array {
  const parts = [
    new Float32Array(1.5 * RATE),
    speech(SENTENCES[0]),
    new Float32Array(2 * RATE),
    speech(SENTENCES[1]),
    new Float32Array(2 * RATE),
  ];
  const total = parts.reduce((n, p) => n + p.length, 0);
  const out = new Float32Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function frameEnergy(samples: Float32Array, frame: number): number {
  let sum = 0;
  for (let i = frame * FRAME; i < (frame + 1) * FRAME; i++) sum += samples[i] * samples[i];
  return sum / FRAME;
}

const dB = (energy: number) => 10 * Math.log10(Math.max(energy, 1e-12));

interface Figures {
  noiseBefore: number;
  noiseAfter: number;
  speechIn: number;
  speechOut: number;
  pauseFrames: number;
  speechFrames: number;
}

function measure(clean: Float32Array, noisy: Float32Array, out: Float32Array): Figures {
  const frames = Math.floor(clean.length / FRAME);
  const cleanEnergy = Array.from({ length: frames }, (_, f) => frameEnergy(clean, f));
  const loud = Math.max(...cleanEnergy) * 0.01; // within 20 dB of the loudest speech frame
  const active = cleanEnergy.map((e) => e > 1e-9);
  const first = Math.ceil((SKIP_S * RATE) / FRAME);
  const sums = { noiseBefore: 0, noiseAfter: 0, speechIn: 0, speechOut: 0, pauseFrames: 0, speechFrames: 0 };
  for (let f = first; f < frames; f++) {
    const nearSpeech = active.slice(Math.max(0, f - MARGIN_FRAMES), f + MARGIN_FRAMES + 1).some(Boolean);
    if (!nearSpeech) {
      sums.noiseBefore += frameEnergy(noisy, f);
      sums.noiseAfter += frameEnergy(out, f);
      sums.pauseFrames++;
    } else if (cleanEnergy[f] > loud) {
      sums.speechIn += cleanEnergy[f];
      sums.speechOut += frameEnergy(out, f);
      sums.speechFrames++;
    }
  }
  return {
    noiseBefore: dB(sums.noiseBefore / sums.pauseFrames),
    noiseAfter: dB(sums.noiseAfter / sums.pauseFrames),
    speechIn: dB(sums.speechIn / sums.speechFrames),
    speechOut: dB(sums.speechOut / sums.speechFrames),
    pauseFrames: sums.pauseFrames,
    speechFrames: sums.speechFrames,
  };
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), "vyntra-noise-"));
  h = await AppHarness.start();
});
after(async () => {
  await h?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("noise suppression", () => {
  for (const [kind, volume] of [
    ["pinknoise", 0.08],
    ["whitenoise", 0.04],
  ] as const) {
    it(`takes ${kind} out of the pauses and keeps the speech`, async () => {
      const clean = cleanSpeech();
      const added = noise(kind, clean.length / RATE + 0.1, volume);
      const noisy = clean.map((s, i) => s + added[i]);
      const page = await h.newPage({ path: "fixtures/noise.html" });
      await page.waitForFunction(() => typeof window.denoise === "function");
      const out = Float32Array.from(await page.evaluate((samples) => window.denoise(samples), Array.from(noisy)));
      assert.equal(out.length, noisy.length);
      const f = measure(clean, noisy, out);
      const reduction = f.noiseBefore - f.noiseAfter;
      const kept = f.speechOut - f.speechIn;
      console.log(
        `${kind}: noise in pauses ${f.noiseBefore.toFixed(1)} dBFS → ${f.noiseAfter.toFixed(1)} dBFS (−${reduction.toFixed(1)} dB, ${f.pauseFrames} frames); ` +
          `speech ${f.speechIn.toFixed(1)} dBFS clean → ${f.speechOut.toFixed(1)} dBFS out (${kept >= 0 ? "+" : ""}${kept.toFixed(1)} dB, ${f.speechFrames} frames)`,
      );
      assert.ok(reduction >= 15, `noise reduced by only ${reduction.toFixed(1)} dB`);
      assert.ok(kept >= -6, `speech lost ${(-kept).toFixed(1)} dB`);
    });
  }

  it("passes the sound through unchanged before the model runs", async () => {
    const page = await h.newPage({ path: "fixtures/noise.html" });
    await page.waitForFunction(() => typeof window.denoise === "function");
    // The first stretch is rendered before the model is waited for.
    const tone = Array.from({ length: 0.1 * RATE }, (_, i) => 0.3 * Math.sin((2 * Math.PI * 440 * i) / RATE));
    const out = await page.evaluate((samples) => window.denoise(samples), tone);
    const diff = out.reduce((m, v, i) => Math.max(m, Math.abs(v - tone[i])), 0);
    assert.ok(diff < 1e-6, `output differs by ${diff}`);
  });
});
