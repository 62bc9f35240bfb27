// A media room for unit tests: records what the controller asks of it and lets a test fire room
// events and hold `connect` open.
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
  RoomRemoteTrack,
} from "./room";

export function fakeTrack(label: string): MediaStreamTrack {
  return { id: label, kind: "audio", label, stop() {} } as unknown as MediaStreamTrack;
}

import { deferred, type Deferred } from "../../testkit/async";

export { deferred, type Deferred };

export class FakeMicTrack implements RoomMicTrack {
  kind = "audio";
  mediaStreamTrack = fakeTrack("mic");
  processor: NoiseTrackProcessor | undefined;
  processorsSet = 0;
  restarts: MediaTrackConstraints[] = [];
  restartError: Error | null = null;
  setProcessorError: Error | null = null;

  async restartTrack(constraints: MediaTrackConstraints): Promise<void> {
    this.restarts.push(constraints);
    if (this.restartError) throw this.restartError;
  }
  async setProcessor(processor: NoiseTrackProcessor): Promise<void> {
    await Promise.resolve();
    if (this.setProcessorError) throw this.setProcessorError;
    this.processorsSet++;
    await processor.init({ track: this.mediaStreamTrack });
    this.processor = processor;
  }
  async stopProcessor(): Promise<void> {
    await this.processor?.destroy();
    this.processor = undefined;
  }
  getProcessor(): NoiseTrackProcessor | undefined {
    return this.processor;
  }
}

export class FakeLocal implements RoomLocalParticipant {
  attributes: Record<string, string> = {};
  isMicrophoneEnabled = false;
  connectionQuality = "excellent";
  mic: FakeMicTrack | undefined;
  micError: Error | null = null;
  micCalls: boolean[] = [];

  constructor(public identity: string) {}

  async setMicrophoneEnabled(enabled: boolean): Promise<unknown> {
    this.micCalls.push(enabled);
    await Promise.resolve();
    if (this.micError) throw this.micError;
    this.isMicrophoneEnabled = enabled;
    if (enabled && !this.mic) this.mic = new FakeMicTrack();
    return undefined;
  }
  async setAttributes(attributes: Record<string, string>): Promise<void> {
    this.attributes = { ...this.attributes, ...attributes };
  }
  microphoneTrack(): RoomMicTrack | undefined {
    return this.mic;
  }
}

export class FakeElement {
  removed = false;
  remove(): void {
    this.removed = true;
  }
}

export class FakeRemoteTrack implements RoomRemoteTrack {
  kind = "audio";
  mediaStreamTrack: MediaStreamTrack;
  elements: FakeElement[] = [];
  constructor(label: string) {
    this.mediaStreamTrack = fakeTrack(label);
  }
  attach(): HTMLMediaElement {
    const element = new FakeElement();
    this.elements.push(element);
    return element as unknown as HTMLMediaElement;
  }
  detach(): HTMLMediaElement[] {
    const elements = this.elements;
    this.elements = [];
    return elements as unknown as HTMLMediaElement[];
  }
}

export class FakeRemote implements RoomRemoteParticipant {
  attributes: Record<string, string> = {};
  isMicrophoneEnabled = true;
  connectionQuality = "good";
  volumes: number[] = [];
  audioTrackPublications = new Map<string, { track?: FakeRemoteTrack }>();
  constructor(public identity: string) {}
  setVolume(volume: number): void {
    this.volumes.push(volume);
  }
  get volume(): number | undefined {
    return this.volumes[this.volumes.length - 1];
  }
}

type Handlers = { [E in MediaRoomEvent]?: MediaRoomEvents[E][] };

export class FakeRoom implements MediaRoom {
  readonly localParticipant: FakeLocal;
  readonly remotes: FakeRemote[] = [];
  private handlers: Handlers = {};
  connectedTo: { url: string; token: string } | null = null;
  /** When set, `connect` waits for it. */
  connectGate: Deferred<void> | null = null;
  connectError: Error | null = null;
  disconnects = 0;
  audioStarted = false;
  switched: [AudioDeviceKind, string][] = [];
  switchError: Error | null = null;

  constructor(
    readonly options: MediaRoomOptions,
    ownId: number,
  ) {
    this.localParticipant = new FakeLocal(String(ownId));
  }

  remoteParticipants(): RoomRemoteParticipant[] {
    return this.remotes;
  }
  on<E extends MediaRoomEvent>(event: E, handler: MediaRoomEvents[E]): void {
    // Indexed by a generic key the map's value type is a union; the cast picks this event's handler type.
    // eslint-disable-next-line @typescript-eslint/no-unnecessary-type-assertion
    const list = (this.handlers[event] ?? []) as MediaRoomEvents[E][];
    list.push(handler);
    (this.handlers as Record<string, unknown>)[event] = list;
  }
  emit<E extends MediaRoomEvent>(event: E, ...args: Parameters<MediaRoomEvents[E]>): void {
    for (const handler of (this.handlers[event] ?? []) as ((...a: Parameters<MediaRoomEvents[E]>) => void)[])
      handler(...args);
  }
  async connect(url: string, token: string): Promise<void> {
    if (this.connectGate) await this.connectGate.promise;
    if (this.connectError) throw this.connectError;
    this.connectedTo = { url, token };
  }
  async disconnect(): Promise<void> {
    this.disconnects++;
  }
  async startAudio(): Promise<void> {
    this.audioStarted = true;
  }
  async switchActiveDevice(kind: AudioDeviceKind, deviceId: string): Promise<unknown> {
    this.switched.push([kind, deviceId]);
    if (this.switchError) throw this.switchError;
    return true;
  }

  /** A remote participant joins and its audio arrives. */
  join(id: number): FakeRemote {
    const remote = new FakeRemote(String(id));
    this.remotes.push(remote);
    this.emit("participantConnected", remote);
    const track = new FakeRemoteTrack("remote-" + id);
    remote.audioTrackPublications.set("a" + id, { track });
    this.emit("trackSubscribed", track, {}, remote);
    return remote;
  }

  leave(remote: FakeRemote): void {
    this.remotes.splice(this.remotes.indexOf(remote), 1);
    this.emit("participantDisconnected", remote);
  }
}
