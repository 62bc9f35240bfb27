// livekit-client fitted to our room interface. Only loaded through `openLiveRoom` (a dynamic
// import), so the room client is not part of the page's first script.
import {
  DisconnectReason,
  LocalAudioTrack,
  Room,
  Track,
  setLogLevel,
  type AudioCaptureOptions,
  type LocalParticipant,
} from "livekit-client";
import type {
  AudioDeviceKind,
  MediaRoom,
  MediaRoomEvent,
  MediaRoomEvents,
  MediaRoomOptions,
  NoiseTrackProcessor,
  RoomLocalParticipant,
  RoomMicTrack,
  RoomRemoteParticipant,
} from "./room";
import { callReconnectPolicy } from "./reconnectPolicy";

// The room client's information lines spell out every signalling address it opens (the token
// masked, the first offer in full): only its warnings and errors reach the console.
setLogLevel("warn");

function captureOptions(constraints: MediaTrackConstraints): AudioCaptureOptions {
  const { deviceId, noiseSuppression, echoCancellation, autoGainControl } = constraints;
  const options: AudioCaptureOptions = { noiseSuppression, echoCancellation, autoGainControl };
  if (deviceId !== undefined) options.deviceId = deviceId;
  return options;
}

class LiveMicTrack implements RoomMicTrack {
  constructor(private readonly track: LocalAudioTrack) {}
  get kind(): string {
    return this.track.kind;
  }
  get mediaStreamTrack(): MediaStreamTrack {
    return this.track.mediaStreamTrack;
  }
  restartTrack(constraints: MediaTrackConstraints): Promise<void> {
    return this.track.restartTrack(captureOptions(constraints));
  }
  setProcessor(processor: NoiseTrackProcessor): Promise<void> {
    return this.track.setProcessor(processor);
  }
  stopProcessor(): Promise<void> {
    return this.track.stopProcessor();
  }
  getProcessor(): { processedTrack?: MediaStreamTrack } | undefined {
    return this.track.getProcessor();
  }
}

class LiveLocalParticipant implements RoomLocalParticipant {
  constructor(private readonly participant: LocalParticipant) {}
  get identity(): string {
    return this.participant.identity;
  }
  get attributes(): Readonly<Record<string, string>> {
    return this.participant.attributes;
  }
  get isMicrophoneEnabled(): boolean {
    return this.participant.isMicrophoneEnabled;
  }
  get connectionQuality(): string {
    return this.participant.connectionQuality;
  }
  setMicrophoneEnabled(enabled: boolean): Promise<unknown> {
    return this.participant.setMicrophoneEnabled(enabled);
  }
  setAttributes(attributes: Record<string, string>): Promise<void> {
    return this.participant.setAttributes(attributes);
  }
  microphoneTrack(): RoomMicTrack | undefined {
    const track = this.participant.getTrackPublication(Track.Source.Microphone)?.track;
    return track instanceof LocalAudioTrack ? new LiveMicTrack(track) : undefined;
  }
}

class LiveRoom implements MediaRoom {
  readonly localParticipant: RoomLocalParticipant;

  constructor(private readonly room: Room) {
    this.localParticipant = new LiveLocalParticipant(room.localParticipant);
  }

  remoteParticipants(): RoomRemoteParticipant[] {
    return Array.from(this.room.remoteParticipants.values());
  }

  on<E extends MediaRoomEvent>(event: E, handler: MediaRoomEvents[E]): void {
    if (event === "disconnected") {
      const onDisconnected = handler as MediaRoomEvents["disconnected"];
      this.room.on("disconnected", (reason) => onDisconnected(reason === DisconnectReason.CLIENT_INITIATED));
      return;
    }
    // The remaining events hand over livekit's own objects, which carry our interfaces' fields.
    this.room.on(event, handler as () => void);
  }

  connect(url: string, token: string): Promise<void> {
    return this.room.connect(url, token);
  }
  disconnect(): Promise<void> {
    return this.room.disconnect();
  }
  startAudio(): Promise<void> {
    return this.room.startAudio();
  }
  switchActiveDevice(kind: AudioDeviceKind, deviceId: string): Promise<unknown> {
    return this.room.switchActiveDevice(kind, deviceId);
  }
}

export function createLiveRoom(options: MediaRoomOptions): MediaRoom {
  return new LiveRoom(
    new Room({
      adaptiveStream: options.adaptiveStream,
      dynacast: options.dynacast,
      audioCaptureDefaults: options.audioCaptureDefaults ? captureOptions(options.audioCaptureDefaults) : undefined,
      audioOutput: options.audioOutput,
      webAudioMix: options.webAudioMix ?? false,
      reconnectPolicy: callReconnectPolicy,
    }),
  );
}
