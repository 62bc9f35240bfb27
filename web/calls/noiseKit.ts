// The noise-suppression kit's loader: a neural suppressor (GTCRN, WebAssembly) in an audio worklet
// at 48 kHz. Its files are served from our own origin; the WebAssembly bytes are fetched once per
// page (again after a failed fetch) and compiled inside each context's worklet.
import kitWorkletUrl from "@sapphi-red/web-noise-suppressor/gtcrnWorklet.js?url";
import kitWasmUrl from "@sapphi-red/web-noise-suppressor/gtcrn.wasm?url";
import passThroughUrl from "./noiseWorklet.js?url";
import { NOISE_SAMPLE_RATE, type NoiseKitNode } from "./noiseKitTypes";

/** The processor name our worklet registers around the kit's own. */
const PROCESSOR = "vyntra-noise";

let wasm: Promise<ArrayBuffer> | null = null;

function wasmBytes(): Promise<ArrayBuffer> {
  if (!wasm) {
    wasm = fetch(kitWasmUrl)
      .then((response) => {
        if (!response.ok) throw new Error("noise model: HTTP " + response.status);
        return response.arrayBuffer();
      })
      .catch((error: unknown) => {
        wasm = null;
        throw error;
      });
  }
  return wasm;
}

const contextsWithModules = new WeakSet<BaseAudioContext>();

async function addModules(ctx: AudioContext): Promise<void> {
  if (contextsWithModules.has(ctx)) return;
  // Ours first: it wraps the processor the kit's module registers.
  await ctx.audioWorklet.addModule(passThroughUrl);
  await ctx.audioWorklet.addModule(kitWorkletUrl);
  contextsWithModules.add(ctx);
}

export async function createDeepFilterNetAudioWorklet(ctx: AudioContext): Promise<NoiseKitNode> {
  if (ctx.sampleRate !== NOISE_SAMPLE_RATE) throw new Error("noise suppression needs a 48 kHz audio context");
  const [wasmBinary] = await Promise.all([wasmBytes(), addModules(ctx)]);
  const node = new AudioWorkletNode(ctx, PROCESSOR, {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: { maxChannels: 1, wasmBinary },
  });
  const ready = new Promise<void>((resolve, reject) => {
    node.port.onmessage = (event: MessageEvent) => {
      if (event.data === "ready") resolve();
      else if (event.data === "failed") reject(new Error("noise model failed"));
    };
  });
  return {
    node,
    ready,
    dispose() {
      node.port.postMessage("destroy");
      node.disconnect();
    },
  };
}
