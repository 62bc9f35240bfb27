// The media room as the call code sees it: the few operations and events of the LiveKit room
// client it uses. `liveRoom.ts` fits livekit-client to it (loaded on first use); tests use a fake.

export type AudioDeviceKind = "audioinput" | "audiooutput";

/** The LiveKit track processor interface, as far as the client uses it. */
export interface NoiseTrackProcessor {
  name: string;
  init(options: { track: MediaStreamTrack }): Promise<void>;
  restart(options: { track: MediaStreamTrack }): Promise<void>;
  destroy(): Promise<void>;
  processedTrack?: MediaStreamTrack;
}

/** A remote audio track. */
export interface RoomRemoteTrack {
  kind: string;
  mediaStreamTrack: MediaStreamTrack;
  /** Plays the track into a new media element and gives it. */
  attach(): HTMLMediaElement;
  /** Stops playing into every element; gives them. */
  detach(): HTMLMediaElement[];
}

/** The own microphone track. */
export interface RoomMicTrack {
  kind: string;
  mediaStreamTrack: MediaStreamTrack;
  restartTrack(constraints: MediaTrackConstraints): Promise<void>;
  setProcessor(processor: NoiseTrackProcessor): Promise<void>;
  stopProcessor(): Promise<void>;
  getProcessor(): { processedTrack?: MediaStreamTrack } | undefined;
}

export interface RoomParticipantBase {
  identity: string;
  attributes: Readonly<Record<string, string>>;
  isMicrophoneEnabled: boolean;
  /** "excellent", "good", "poor", "lost" or "unknown". */
  connectionQuality: string;
}

export interface RoomRemoteParticipant extends RoomParticipantBase {
  setVolume(volume: number): void;
  audioTrackPublications: ReadonlyMap<string, { track?: RoomRemoteTrack }>;
}

export interface RoomLocalParticipant extends RoomParticipantBase {
  setMicrophoneEnabled(enabled: boolean): Promise<unknown>;
  setAttributes(attributes: Record<string, string>): Promise<void>;
  /** The published microphone track, if any. */
  microphoneTrack(): RoomMicTrack | undefined;
}

export interface RoomPublication {
  kind: string;
  track?: { mediaStreamTrack: MediaStreamTrack };
}

/** Room events and their arguments. */
export interface MediaRoomEvents {
  trackSubscribed: (track: RoomRemoteTrack, publication: unknown, participant: RoomRemoteParticipant) => void;
  trackUnsubscribed: (track: RoomRemoteTrack, publication: unknown, participant: RoomRemoteParticipant) => void;
  participantConnected: (participant: RoomRemoteParticipant) => void;
  participantDisconnected: (participant: RoomRemoteParticipant) => void;
  activeSpeakersChanged: () => void;
  trackMuted: () => void;
  trackUnmuted: () => void;
  participantAttributesChanged: () => void;
  connectionQualityChanged: () => void;
  localTrackPublished: (publication: RoomPublication) => void;
  reconnecting: () => void;
  reconnected: () => void;
  /** `byClient`: the client itself ended the connection. */
  disconnected: (byClient: boolean) => void;
}

export type MediaRoomEvent = keyof MediaRoomEvents;

export interface MediaRoom {
  readonly localParticipant: RoomLocalParticipant;
  remoteParticipants(): RoomRemoteParticipant[];
  on<E extends MediaRoomEvent>(event: E, handler: MediaRoomEvents[E]): void;
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  startAudio(): Promise<void>;
  switchActiveDevice(kind: AudioDeviceKind, deviceId: string): Promise<unknown>;
}

export interface MediaRoomOptions {
  adaptiveStream: false;
  dynacast: false;
  audioCaptureDefaults?: MediaTrackConstraints;
  audioOutput?: { deviceId: string };
  webAudioMix?: boolean;
}

export type RoomFactory = (options: MediaRoomOptions) => Promise<MediaRoom>;

/** Media rooms are reached only over TLS, at the address our service handed out. */
export function checkRoomUrl(url: string): void {
  let protocol = "";
  try {
    protocol = new URL(url).protocol;
  } catch {
    // Unparsable: refused below.
  }
  if (protocol !== "wss:") throw new Error("media room address is not wss://");
}
