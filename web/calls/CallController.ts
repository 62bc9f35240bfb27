// The client's voice calls: direct calls placed, answered, declined and hung up through the
// service, and group voice rooms, each carried by one media room. The only writer of the store's
// `call` and `incoming`.
//
// AppController builds it with its ApiClient and store and routes `call.ring`, `call.updated` and
// `call.ended` to `onRing`, `onUpdated` and `onEnded`; `shutdown` runs at sign-out.
//
// Every call started here gets a session number; clean-up moves it on. An operation that waited
// (a request, the room client loading, the room connecting) goes on only while its session is
// still the current one, so a call hung up meanwhile never joins its room and never touches the
// next call.
import { bringToFront, sendNotification } from "../bridge";
import type { ApiClient } from "../service/api";
import type { CallRecord, JoinInfo, User } from "../service/types";
import { isDnd, type AppStore } from "../state/store";
import type { AppState, CallState } from "../state/types";
import { audioDevices, storeDevice } from "./audioDevices";
import { buildParticipants, newCallState } from "./callModel";
import { createNoiseProcessor } from "./DeepFilterPipeline";
import { captureConstraints, micFilters, type MicFilters } from "./micFilters";
import { openLiveRoom } from "./openLiveRoom";
import {
  checkRoomUrl,
  type AudioDeviceKind,
  type MediaRoom,
  type NoiseTrackProcessor,
  type RoomFactory,
  type RoomMicTrack,
  type RoomRemoteParticipant,
} from "./room";
import * as callSounds from "./sounds";
import { SpeakingMeters } from "./SpeakingMeters";
import { volumePrefs } from "./volumePrefs";

export type { MicFilters } from "./micFilters";
export type { AudioDeviceKind } from "./room";

export const MIC_DENIED_TEXT = "Нет доступа к микрофону";
export const INCOMING_TITLE = "Входящий звонок";
/**
 * How long the other side of a direct call may be out of the room before the call is hung up:
 * long enough for its client to rejoin after a dropped connection, short enough that a program
 * that died does not leave the call counting.
 */
export const PEER_GONE_GRACE_MS = 10_000;

export interface CallSounds {
  startRingtone(): void;
  startRingback(): void;
  stopSoundLoop(): void;
  playJoinChime(): void;
  playLeaveChime(): void;
  playHangupSound(): void;
}

/** The part of SpeakingMeters the controller uses. */
export interface CallMeters {
  watch(id: number, track: MediaStreamTrack): void;
  unwatch(id: number): void;
  speaking(id: number): boolean;
  stop(): void;
}

/** What the controller is built from besides the api and the store; the page's own by default. */
export interface CallDeps {
  createRoom: RoomFactory;
  sounds: CallSounds;
  bringToFront(): Promise<void> | void;
  sendNotification(title: string, body: string): Promise<void> | void;
  isDnd(state: AppState): boolean;
  createMeters(changed: () => void): CallMeters;
  createNoiseProcessor(): NoiseTrackProcessor;
  /** Where remote audio elements go; the page body by default. */
  audioHost(): { appendChild(element: HTMLMediaElement): unknown } | null;
  now(): number;
  /** Runs `run` after `ms` milliseconds; the returned function cancels it. */
  after(ms: number, run: () => void): () => void;
  warn(label: string, error: unknown): void;
}

function defaultDeps(): CallDeps {
  return {
    createRoom: openLiveRoom,
    sounds: callSounds,
    bringToFront,
    sendNotification,
    isDnd,
    createMeters: (changed) => new SpeakingMeters(changed),
    createNoiseProcessor,
    audioHost: () => (typeof document === "undefined" ? null : document.body),
    now: () => Date.now(),
    after: (ms, run) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
    warn: (label, error) => console.warn(label, error),
  };
}

function ignore(result: unknown): void {
  if (result instanceof Promise) result.catch(() => {});
}

export class CallController {
  /** The current media room, or null. */
  room: MediaRoom | null = null;
  /** Whether the microphone was on when the user last deafened. */
  micBeforeDeaf = true;
  readonly meters: CallMeters;

  private readonly deps: CallDeps;
  private session = 0;
  /** Cancels the pending hang-up for a direct call whose other side left the room. */
  private cancelPeerGone: (() => void) | null = null;
  private noiseStep: Promise<void> = Promise.resolve();

  constructor(
    readonly api: ApiClient,
    readonly store: AppStore,
    deps: Partial<CallDeps> = {},
  ) {
    this.deps = { ...defaultDeps(), ...deps };
    this.meters = this.deps.createMeters(this.refresh);
  }

  /** True while `call` is not null. */
  get busy(): boolean {
    return this.store.get().call !== null;
  }

  private get sounds(): CallSounds {
    return this.deps.sounds;
  }

  /** Starts a new call session with a fresh `CallState`. */
  private begin(fields: Pick<CallState, "chatId" | "kind" | "call" | "phase">): number {
    this.session++;
    this.store.set({ call: newCallState(fields) });
    return this.session;
  }

  private current(session: number): boolean {
    return session === this.session && this.store.get().call !== null;
  }

  private hangupQuietly(callId: number): void {
    this.api.hangup(callId).catch(() => {});
  }

  async startDirect(chatId: number): Promise<void> {
    if (this.busy) return;
    const session = this.begin({ chatId, kind: "direct", call: null, phase: "outgoing" });
    this.sounds.startRingback();
    let record: CallRecord | null = null;
    try {
      const reply = await this.api.call(chatId);
      record = reply.call ?? null;
      if (!this.current(session)) {
        // Hung up before the service answered: the call it placed is ended there too.
        if (record) this.hangupQuietly(record.id);
        return;
      }
      this.patch({ call: record });
      await this.connect(reply.join);
    } catch (error) {
      if (!this.current(session)) return;
      if (record) this.hangupQuietly(record.id);
      this.cleanup();
      throw error;
    }
  }

  async joinGroup(chatId: number): Promise<void> {
    if (this.busy) return;
    const session = this.begin({ chatId, kind: "group", call: null, phase: "connecting" });
    this.sounds.startRingback();
    try {
      const reply = await this.api.call(chatId);
      if (!this.current(session)) return;
      await this.connect(reply.join);
      if (!this.current(session)) return;
      this.patch({ phase: "active", startedAt: this.deps.now() });
    } catch (error) {
      if (!this.current(session)) return;
      this.cleanup();
      throw error;
    }
  }

  async accept(): Promise<void> {
    const incoming = this.store.get().incoming;
    if (!incoming) return;
    this.sounds.stopSoundLoop();
    if (this.busy) await this.hangup();
    const ringing = incoming.call;
    const session = this.begin({ chatId: ringing.chat_id, kind: "direct", call: ringing, phase: "connecting" });
    let accepted: CallRecord | null = null;
    try {
      const reply = await this.api.accept(ringing.id);
      accepted = reply.call ?? ringing;
      this.store.set((state) => (state.incoming?.call.id === ringing.id ? { incoming: null } : {}));
      // Hung up while the accept was on its way: the hang-up already went to the service.
      if (!this.current(session)) return;
      this.patch({ call: accepted, phase: "active", startedAt: accepted.answered_at ?? this.deps.now() });
      await this.connect(reply.join);
    } catch (error) {
      if (!this.current(session)) return;
      if (accepted) this.hangupQuietly(accepted.id);
      this.cleanup();
      throw error;
    }
  }

  /** Never rejects. */
  async decline(): Promise<void> {
    const incoming = this.store.get().incoming;
    this.sounds.stopSoundLoop();
    if (!incoming) return;
    this.store.set({ incoming: null });
    await this.api.decline(incoming.call.id).catch(() => {});
  }

  /** Never rejects. */
  async hangup(): Promise<void> {
    const call = this.store.get().call;
    if (!call) return;
    const session = this.session;
    if (call.kind === "direct" && call.call) await this.api.hangup(call.call.id).catch(() => {});
    // Ended meanwhile by the service or the room: that already cleaned up and sounded.
    if (session !== this.session) return;
    this.cleanup();
    if (call.kind === "group") this.sounds.playLeaveChime();
    else this.sounds.playHangupSound();
  }

  readonly toggleMute = async (): Promise<void> => {
    const call = this.store.get().call;
    const room = this.room;
    if (!call || !room) return;
    if (call.deaf && call.muted) this.setDeaf(false);
    await room.localParticipant.setMicrophoneEnabled(call.muted);
    if (this.room !== room) return;
    this.patch({ muted: !call.muted });
    this.refresh();
  };

  readonly toggleDeaf = async (): Promise<void> => {
    const call = this.store.get().call;
    const room = this.room;
    if (!call || !room) return;
    if (call.deaf) {
      this.setDeaf(false);
      if (this.micBeforeDeaf && call.muted) {
        await room.localParticipant.setMicrophoneEnabled(true);
        if (this.room !== room) return;
        this.patch({ muted: false });
      }
    } else {
      const micOn = room.localParticipant.isMicrophoneEnabled;
      this.micBeforeDeaf = micOn;
      this.setDeaf(true);
      if (micOn) {
        await room.localParticipant.setMicrophoneEnabled(false);
        if (this.room !== room) return;
        this.patch({ muted: true });
      }
    }
    this.refresh();
  };

  setDeaf(on: boolean): void {
    const room = this.room;
    if (!room) return;
    this.patch({ deaf: on });
    for (const participant of room.remoteParticipants()) this.applyVolume(participant);
    try {
      ignore(room.localParticipant.setAttributes({ deaf: on ? "1" : "" }));
    } catch {
      // Others then see the old mark; nothing else depends on it.
    }
  }

  setVolume(userId: number, volume: number): void {
    volumePrefs.set(userId, volume);
    for (const participant of this.room?.remoteParticipants() ?? []) {
      if (Number(participant.identity) === userId) this.applyVolume(participant);
    }
  }

  applyVolume(participant: RoomRemoteParticipant): void {
    const deaf = this.store.get().call?.deaf ?? false;
    participant.setVolume(deaf ? 0 : volumePrefs.get(Number(participant.identity)));
  }

  private micTrack(): RoomMicTrack | undefined {
    const track = this.room?.localParticipant.microphoneTrack();
    return track && track.kind === "audio" ? track : undefined;
  }

  async setFilters(filters: MicFilters): Promise<void> {
    micFilters.set(filters);
    const track = this.micTrack();
    if (!track) return;
    try {
      await track.restartTrack(captureConstraints(audioDevices.mic(), filters));
    } catch (error) {
      this.deps.warn("mic filters", error);
    }
    await this.applyNoiseFilter();
  }

  /** Puts the noise step on the microphone or takes it off, one change at a time. Never rejects. */
  applyNoiseFilter(): Promise<void> {
    this.noiseStep = this.noiseStep.then(() => this.applyNoiseFilterNow());
    return this.noiseStep;
  }

  private async applyNoiseFilterNow(): Promise<void> {
    const room = this.room;
    const track = this.micTrack();
    if (!room || !track) return;
    const wanted = micFilters.get().noise === "dfn";
    const present = track.getProcessor() !== undefined;
    try {
      if (present && !wanted) await track.stopProcessor();
      else if (wanted && !present) await track.setProcessor(this.deps.createNoiseProcessor());
    } catch (error) {
      this.deps.warn("noise filter", error);
    }
    if (this.room !== room) return;
    // The own speaking mark follows what the others hear.
    const processed = track.getProcessor()?.processedTrack;
    this.meters.watch(Number(room.localParticipant.identity), processed ?? track.mediaStreamTrack);
  }

  async switchDevice(kind: AudioDeviceKind, deviceId: string): Promise<void> {
    storeDevice(kind, deviceId);
    const room = this.room;
    if (!room) return;
    try {
      await room.switchActiveDevice(kind, deviceId);
    } catch {
      // The previous device stays.
    }
    if (kind === "audioinput") await this.applyNoiseFilter();
  }

  onRing(record: CallRecord, from: User): void {
    const state = this.store.get();
    if (state.call?.call?.id === record.id) return;
    this.store.set({ incoming: { call: record, from } });
    if (this.deps.isDnd(state)) return;
    this.sounds.startRingtone();
    ignore(this.deps.bringToFront());
    ignore(this.deps.sendNotification(INCOMING_TITLE, from.name || from.nick));
  }

  onUpdated(record: CallRecord): void {
    const state = this.store.get();
    if (state.incoming?.call.id === record.id && record.state === "active") {
      this.sounds.stopSoundLoop();
      this.store.set({ incoming: null });
    }
    const call = this.store.get().call;
    if (call?.call?.id !== record.id) return;
    if (record.state === "active" && call.phase === "outgoing") {
      this.sounds.stopSoundLoop();
      this.patch({ call: record, phase: "active", startedAt: record.answered_at ?? this.deps.now() });
    } else {
      this.patch({ call: record });
    }
  }

  onEnded(callId: number): void {
    if (this.store.get().incoming?.call.id === callId) {
      this.sounds.stopSoundLoop();
      this.store.set({ incoming: null });
    }
    if (this.store.get().call?.call?.id === callId) {
      this.cleanup();
      this.sounds.playHangupSound();
    }
  }

  /** Joins the media room of the current call; rejects when the connection fails. */
  async connect(join: JoinInfo): Promise<void> {
    const session = this.session;
    checkRoomUrl(join.url);
    const room = await this.deps.createRoom({
      adaptiveStream: false,
      dynacast: false,
      audioCaptureDefaults: captureConstraints(audioDevices.mic(), micFilters.get()),
      audioOutput: { deviceId: audioDevices.speaker() },
      webAudioMix: true,
    });
    // Ended while the room client loaded; a room left from elsewhere is never replaced.
    if (session !== this.session || this.store.get().call === null || this.room !== null) return;
    this.room = room;
    this.listen(room);

    try {
      await room.connect(join.url, join.token);
    } catch (error) {
      if (this.room !== room) return;
      throw error;
    }
    if (this.room !== room) {
      await room.disconnect().catch(() => {});
      return;
    }
    try {
      await room.localParticipant.setMicrophoneEnabled(true);
      if (this.room !== room) return;
      await this.applyNoiseFilter();
    } catch {
      this.fail(MIC_DENIED_TEXT);
    }
    if (this.room !== room) return;
    await room.startAudio().catch(() => {});
    if (this.room !== room) return;
    if (this.store.get().call?.phase !== "outgoing") {
      this.sounds.stopSoundLoop();
      this.sounds.playJoinChime();
      // An answered call whose caller is already gone.
      this.watchPeerGone(room);
    }
    this.refresh();
  }

  private listen(room: MediaRoom): void {
    const live = () => this.room === room;
    room.on("trackSubscribed", (track, _publication, participant) => {
      if (!live() || track.kind !== "audio") return;
      const element = track.attach();
      this.deps.audioHost()?.appendChild(element);
      this.applyVolume(participant);
      this.meters.watch(Number(participant.identity), track.mediaStreamTrack);
    });
    room.on("trackUnsubscribed", (track, _publication, participant) => {
      for (const element of track.detach()) element.remove();
      if (live()) this.meters.unwatch(Number(participant.identity));
    });
    room.on("participantConnected", () => {
      if (!live()) return;
      this.stopPeerGoneTimer();
      if (this.store.get().call?.phase === "outgoing") this.sounds.stopSoundLoop();
      this.sounds.playJoinChime();
      this.refresh();
    });
    room.on("participantDisconnected", () => {
      if (!live()) return;
      if (this.store.get().call?.kind === "group") this.sounds.playLeaveChime();
      this.refresh();
      this.watchPeerGone(room);
    });
    for (const event of [
      "activeSpeakersChanged",
      "trackMuted",
      "trackUnmuted",
      "participantAttributesChanged",
      "connectionQualityChanged",
    ] as const) {
      room.on(event, () => {
        if (live()) this.refresh();
      });
    }
    room.on("localTrackPublished", (publication) => {
      if (!live()) return;
      if (publication.kind === "audio" && publication.track) {
        this.meters.watch(Number(room.localParticipant.identity), publication.track.mediaStreamTrack);
      }
      this.refresh();
    });
    room.on("reconnecting", () => {
      if (!live()) return;
      // While the own connection is down, the others' absence says nothing about them.
      this.stopPeerGoneTimer();
      this.patch({ phase: "reconnecting" });
    });
    room.on("reconnected", () => {
      if (!live()) return;
      this.patch({ phase: this.store.get().call?.startedAt != null ? "active" : "outgoing" });
      this.watchPeerGone(room);
    });
    room.on("disconnected", (byClient) => {
      if (!live()) return;
      const call = this.store.get().call;
      if (call?.kind === "direct" && call.call) this.hangupQuietly(call.call.id);
      this.cleanup();
      if (!byClient) this.sounds.playHangupSound();
    });
  }

  /**
   * A direct call whose other side is no longer in the room is hung up unless someone is back
   * within the grace period. The service ends such a call on its own as well; this covers a
   * service that does not.
   */
  private watchPeerGone(room: MediaRoom): void {
    const call = this.store.get().call;
    if (this.room !== room || call?.kind !== "direct" || call.phase === "reconnecting") return;
    if (room.remoteParticipants().length > 0 || this.cancelPeerGone) return;
    this.cancelPeerGone = this.deps.after(PEER_GONE_GRACE_MS, () => {
      this.cancelPeerGone = null;
      if (this.room !== room || this.store.get().call?.phase === "reconnecting") return;
      if (room.remoteParticipants().length === 0) void this.hangup();
    });
  }

  private stopPeerGoneTimer(): void {
    this.cancelPeerGone?.();
    this.cancelPeerGone = null;
  }

  readonly refresh = (): void => {
    const room = this.room;
    if (!room) return;
    const deaf = this.store.get().call?.deaf ?? false;
    this.patch({
      participants: buildParticipants(room.localParticipant, room.remoteParticipants(), deaf, this.meters),
    });
  };

  cleanup(): void {
    this.session++;
    this.stopPeerGoneTimer();
    this.sounds.stopSoundLoop();
    this.meters.stop();
    const room = this.room;
    this.room = null;
    if (room) {
      for (const participant of room.remoteParticipants()) {
        for (const publication of participant.audioTrackPublications.values()) {
          if (!publication.track) continue;
          for (const element of publication.track.detach()) element.remove();
        }
      }
      room.disconnect().catch(() => {});
    }
    if (this.store.get().call !== null) this.store.set({ call: null });
  }

  /**
   * Sign-out: for a direct call with a record, the hang-up request is sent; then `cleanup`; no sound.
   * The local clean-up happens at once. The returned promise settles when the hang-up request has
   * been answered or failed (at once when there was nothing to hang up) and never rejects:
   * AppController waits for it before it sends the logout request, because the service ends the
   * session's token at logout and a hang-up sent after it would be refused.
   */
  shutdown(): Promise<void> {
    const call = this.store.get().call;
    const record = call && call.kind === "direct" ? call.call : null;
    const hangup = record
      ? this.api.hangup(record.id).then(
          () => undefined,
          () => undefined,
        )
      : Promise.resolve();
    this.cleanup();
    return hangup;
  }

  /** Merged into `call` only while `call` is not null. */
  patch(partial: Partial<CallState>): void {
    this.store.set((state) => (state.call ? { call: { ...state.call, ...partial } } : {}));
  }

  fail(text: string): void {
    this.patch({ error: text });
  }
}
