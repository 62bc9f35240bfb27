import { describe, expect, it, vi } from "vitest";
import { createNoiseProcessor, makeMono, type DeepFilterPipeline } from "./DeepFilterPipeline";
import { fakeTrack } from "./fakeRoom";

function fakePipeline(label: string) {
  return { track: fakeTrack(label), stop: vi.fn() } as unknown as DeepFilterPipeline & {
    stop: ReturnType<typeof vi.fn>;
  };
}

describe("the noise track processor", () => {
  it("holds one pipeline: restart stops the old one first, destroy leaves none", async () => {
    const made: ReturnType<typeof fakePipeline>[] = [];
    const processor = createNoiseProcessor(async (raw) => {
      const pipeline = fakePipeline("processed-" + raw.id);
      made.push(pipeline);
      return pipeline;
    });
    expect(processor.name).toBe("dfn");
    expect(processor.processedTrack).toBeUndefined();
    await processor.init({ track: fakeTrack("mic1") });
    expect(processor.processedTrack?.id).toBe("processed-mic1");
    await processor.restart({ track: fakeTrack("mic2") });
    expect(made[0].stop).toHaveBeenCalledTimes(1);
    expect(processor.processedTrack?.id).toBe("processed-mic2");
    await processor.destroy();
    expect(made[1].stop).toHaveBeenCalledTimes(1);
    expect(processor.processedTrack).toBeUndefined();
  });

  it("a failed restart leaves no pipeline running", async () => {
    const first = fakePipeline("p1");
    let fail = false;
    const processor = createNoiseProcessor(async () => {
      if (fail) throw new Error("kit failed");
      return first;
    });
    await processor.init({ track: fakeTrack("mic") });
    fail = true;
    await expect(processor.restart({ track: fakeTrack("mic") })).rejects.toThrow("kit failed");
    expect(first.stop).toHaveBeenCalled();
    expect(processor.processedTrack).toBeUndefined();
  });

  it("makeMono sets one explicit channel", () => {
    const node = makeMono({
      channelCount: 2,
      channelCountMode: "max",
      channelInterpretation: "discrete",
    } as unknown as AudioNode);
    expect([node.channelCount, node.channelCountMode, node.channelInterpretation]).toEqual([1, "explicit", "speakers"]);
  });
});
