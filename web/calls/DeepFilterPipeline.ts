// The noise step: the raw microphone through the suppressor worklet in an audio context of its
// own at 48 kHz, and the track processor "dfn" that puts it into a call.
import { NOISE_SAMPLE_RATE, type NoiseKit } from "./noiseKitTypes";
import type { NoiseTrackProcessor } from "./room";

/** The kit is loaded with the first pipeline, not with the page. */
export const loadNoiseKit = (): Promise<NoiseKit> => import("./noiseKit");

export function makeMono<T extends AudioNode>(node: T): T {
  node.channelCount = 1;
  node.channelCountMode = "explicit";
  node.channelInterpretation = "speakers";
  return node;
}

export class DeepFilterPipeline {
  private constructor(
    readonly ctx: AudioContext,
    readonly src: MediaStreamAudioSourceNode,
    readonly dispose: () => void,
    readonly track: MediaStreamTrack,
    /** When the model runs (the pipeline itself never waits for it). */
    readonly ready: Promise<void>,
  ) {}

  static async create(
    raw: MediaStreamTrack,
    loadKit: () => Promise<NoiseKit> = loadNoiseKit,
  ): Promise<DeepFilterPipeline> {
    const ctx = new AudioContext({ sampleRate: NOISE_SAMPLE_RATE });
    try {
      const kit = await loadKit();
      const noise = await kit.createDeepFilterNetAudioWorklet(ctx);
      noise.ready.catch(() => {});
      const src = ctx.createMediaStreamSource(new MediaStream([raw]));
      const gain = makeMono(ctx.createGain());
      const dest = makeMono(ctx.createMediaStreamDestination());
      src.connect(gain);
      gain.connect(makeMono(noise.node));
      noise.node.connect(dest);
      if (ctx.state === "suspended") await ctx.resume().catch(() => {});
      const dispose = () => {
        noise.node.disconnect();
        noise.dispose();
      };
      return new DeepFilterPipeline(ctx, src, dispose, dest.stream.getAudioTracks()[0], noise.ready);
    } catch (error) {
      ctx.close().catch(() => {});
      throw error;
    }
  }

  stop(): void {
    this.src.disconnect();
    this.dispose();
    this.track.stop();
    this.ctx.close().catch(() => {});
  }
}

export type PipelineFactory = (raw: MediaStreamTrack) => Promise<DeepFilterPipeline>;

interface DfnProcessor extends NoiseTrackProcessor {
  pipeline: DeepFilterPipeline | null;
}

/** A new track processor "dfn"; it holds at most one pipeline. */
export function createNoiseProcessor(
  create: PipelineFactory = (raw) => DeepFilterPipeline.create(raw),
): NoiseTrackProcessor {
  const processor: DfnProcessor = {
    name: "dfn",
    pipeline: null,
    processedTrack: undefined,
    async init({ track }) {
      const pipeline = await create(track);
      processor.pipeline = pipeline;
      processor.processedTrack = pipeline.track;
    },
    async restart(options) {
      await processor.destroy();
      await processor.init(options);
    },
    async destroy() {
      processor.pipeline?.stop();
      processor.pipeline = null;
      processor.processedTrack = undefined;
    },
  };
  return processor;
}
