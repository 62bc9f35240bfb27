// The echo test: the microphone goes through the media server with the user's filters, and 5
// seconds of what comes back are recorded. The noise step has no fallback here: if it cannot
// start, the test fails with its error.
import type { ApiClient } from "../service/api";
import { createNoiseProcessor } from "./DeepFilterPipeline";
import { captureConstraints, type MicFilters } from "./micFilters";
import { openLiveRoom } from "./openLiveRoom";
import { checkRoomUrl, type MediaRoom, type NoiseTrackProcessor, type RoomFactory } from "./room";

export const NO_AUDIO_BACK = "Сервер не вернул звук";
export const RETURN_WAIT_MS = 10_000;
export const SETTLE_MS = 1_500;

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export interface EchoTestDeps {
  createRoom: RoomFactory;
  createNoiseProcessor(): NoiseTrackProcessor;
  record(track: MediaStreamTrack, ms: number, onRecording: () => void): Promise<Blob>;
  sleep(ms: number): Promise<void>;
}

/** Records the track as WebM/Opus for `ms`, keeping every non-empty chunk. */
export async function recordTrack(track: MediaStreamTrack, ms: number, onRecording: () => void): Promise<Blob> {
  const recorder = new MediaRecorder(new MediaStream([track]), { mimeType: "audio/webm;codecs=opus" });
  const chunks: Blob[] = [];
  recorder.ondataavailable = (event) => {
    if (event.data.size > 0) chunks.push(event.data);
  };
  const stopped = new Promise<void>((resolve) => (recorder.onstop = () => resolve()));
  recorder.start();
  onRecording();
  await sleep(ms);
  recorder.stop();
  await stopped;
  return new Blob(chunks, { type: "audio/webm" });
}

const defaults: EchoTestDeps = { createRoom: openLiveRoom, createNoiseProcessor, record: recordTrack, sleep };

export async function runEchoTest(
  api: ApiClient,
  micId: string,
  filters: MicFilters,
  seconds: number,
  onRecording: () => void,
  deps: Partial<EchoTestDeps> = {},
): Promise<Blob> {
  const d = { ...defaults, ...deps };
  const info = await api.echoTest();
  checkRoomUrl(info.url);
  const listen: MediaRoom = await d.createRoom({ adaptiveStream: false, dynacast: false });
  const publish: MediaRoom = await d.createRoom({
    adaptiveStream: false,
    dynacast: false,
    webAudioMix: true,
    audioCaptureDefaults: captureConstraints(micId, filters),
  });
  const elements: HTMLMediaElement[] = [];
  let returned: MediaStreamTrack | null = null;
  let arrived: () => void = () => {};
  const arrival = new Promise<void>((resolve) => (arrived = resolve));
  listen.on("trackSubscribed", (track) => {
    if (track.kind !== "audio") return;
    // Remote audio reaches the recorder only while it plays into an element; this one stays muted.
    const element = track.attach();
    element.muted = true;
    elements.push(element);
    if (!returned) {
      returned = track.mediaStreamTrack;
      arrived();
    }
  });
  try {
    await listen.connect(info.url, info.listen);
    await publish.connect(info.url, info.publish);
    await publish.localParticipant.setMicrophoneEnabled(true);
    if (filters.noise === "dfn") {
      const mic = publish.localParticipant.microphoneTrack();
      if (!mic) throw new Error("no microphone track");
      await mic.setProcessor(d.createNoiseProcessor());
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(NO_AUDIO_BACK)), RETURN_WAIT_MS);
    });
    try {
      await Promise.race([arrival, timeout]);
    } finally {
      clearTimeout(timer);
    }
    await d.sleep(SETTLE_MS);
    return await d.record(returned as unknown as MediaStreamTrack, seconds * 1000, onRecording);
  } finally {
    await publish.disconnect().catch(() => {});
    await listen.disconnect().catch(() => {});
    for (const element of elements) element.remove();
  }
}
