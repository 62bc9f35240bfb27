import { afterEach, describe, expect, it, vi } from "vitest";
import type { ApiClient } from "../service/api";
import { runEchoTest, type EchoTestDeps } from "./echoTest";
import { FakeRoom } from "./fakeRoom";
import type { MediaRoomOptions, NoiseTrackProcessor } from "./room";

const INFO = { url: "wss://media.example", listen: "L", publish: "P" };

function setup(options: { echo?: boolean; processorFails?: boolean } = {}) {
  const rooms: FakeRoom[] = [];
  const api = { echoTest: vi.fn(async () => INFO) } as unknown as ApiClient;
  const recorded: MediaStreamTrack[] = [];
  const deps: Partial<EchoTestDeps> = {
    createRoom: async (roomOptions: MediaRoomOptions) => {
      const room = new FakeRoom(roomOptions, 1);
      rooms.push(room);
      if (rooms.length === 2 && options.echo !== false) {
        // The server returns the published audio to the listening room.
        const connect = room.connect.bind(room);
        room.connect = async (url, token) => {
          await connect(url, token);
          rooms[0].join(9);
        };
      }
      return room;
    },
    createNoiseProcessor: () =>
      ({
        name: "dfn",
        init: async () => {
          if (options.processorFails) throw new Error("kit failed");
        },
        restart: async () => {},
        destroy: async () => {},
      }) satisfies NoiseTrackProcessor,
    record: async (track, _ms, onRecording) => {
      recorded.push(track);
      onRecording();
      return new Blob(["x"], { type: "audio/webm" });
    },
    sleep: async () => {},
  };
  return { api, rooms, recorded, deps };
}

afterEach(() => vi.useRealTimers());

describe("echo test", () => {
  it("listens, publishes with the filters, records the returned track and disconnects both rooms", async () => {
    const b = setup();
    const onRecording = vi.fn();
    const blob = await runEchoTest(b.api, "usb", { noise: "dfn", gain: false }, 5, onRecording, b.deps);
    expect(blob.type).toBe("audio/webm");
    const [listen, publish] = b.rooms;
    expect(listen.options).toEqual({ adaptiveStream: false, dynacast: false });
    expect(publish.options).toEqual({
      adaptiveStream: false,
      dynacast: false,
      webAudioMix: true,
      audioCaptureDefaults: {
        deviceId: { exact: "usb" },
        noiseSuppression: false,
        echoCancellation: false,
        autoGainControl: false,
      },
    });
    expect([listen.connectedTo?.token, publish.connectedTo?.token]).toEqual(["L", "P"]);
    expect(publish.localParticipant.mic?.processorsSet).toBe(1);
    expect(b.recorded[0].id).toBe("remote-9");
    expect(onRecording).toHaveBeenCalled();
    expect([listen.disconnects, publish.disconnects]).toEqual([1, 1]);
  });

  it("no audio back within 10 s fails with 'Сервер не вернул звук', rooms disconnected", async () => {
    vi.useFakeTimers();
    const b = setup({ echo: false });
    const run = runEchoTest(b.api, "default", { noise: "off", gain: true }, 5, () => {}, b.deps);
    const outcome = expect(run).rejects.toThrow("Сервер не вернул звук");
    await vi.advanceTimersByTimeAsync(10_000);
    await outcome;
    expect(b.rooms.map((r) => r.disconnects)).toEqual([1, 1]);
  });

  it("a noise step that cannot start fails the test (no fallback here)", async () => {
    const b = setup({ processorFails: true });
    await expect(runEchoTest(b.api, "default", { noise: "dfn", gain: true }, 5, () => {}, b.deps)).rejects.toThrow(
      "kit failed",
    );
    expect(b.recorded).toHaveLength(0);
    expect(b.rooms.map((r) => r.disconnects)).toEqual([1, 1]);
  });
});
