// What the noise kit and the pipeline that loads it share: the rate the kit runs at and the shape
// of what its factory answers. The kit itself is a chunk of its own, loaded with the first pipeline.

export const NOISE_SAMPLE_RATE = 48_000;

/** What the suppressor kit's factory answers. */
export interface NoiseKitNode {
  /** One input, one output, mono. */
  node: AudioNode;
  /** Settles when the model runs; until then (and after a failure) the input passes unchanged. */
  ready: Promise<void>;
  /** Drops the model and disconnects the node. */
  dispose(): void;
}

export interface NoiseKit {
  createDeepFilterNetAudioWorklet(ctx: AudioContext): Promise<NoiseKitNode>;
}
