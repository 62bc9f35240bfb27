// Part 8.101's CallController: THE SEAM. The interface below is the Part's operation table; the
// bodies are minimal stand-ins (no media room, no sounds) until the call helper replaces them.
//
// Constructor: `new CallController(api, store)`
//   api   – the page's ApiClient (AppController's `api`; its token is the session's)
//   store – the page's AppStore; the call controller is the only writer of `call` and `incoming`
// AppController builds it once, right after its ApiClient, and calls:
//   onRing(record, from)  for `call.ring`, and from `refresh` for a direct call still ringing
//   onUpdated(record)     for `call.updated`
//   onEnded(callId)       for `call.ended`
//   shutdown()            at sign-out; see its comment for the promise it returns.
import type { RemoteParticipant } from "livekit-client";
import type { ApiClient } from "../service/api";
import type { CallRecord, JoinInfo, User } from "../service/types";
import type { AppStore } from "../state/store";
import type { CallState } from "../state/types";

/** Part 8.102's microphone filter settings (`vyntra.mic.filters`). */
export interface MicFilters {
  noise: "off" | "browser" | "dfn";
  gain: boolean;
  [setting: string]: unknown;
}

export type AudioDeviceKind = "audioinput" | "audiooutput";

export class CallController {
  /** The current LiveKit room, or null. */
  room: unknown = null;
  /** Whether the microphone was on when the user last deafened. */
  micBeforeDeaf = true;

  constructor(
    readonly api: ApiClient,
    readonly store: AppStore,
  ) {}

  /** True while `call` is not null. */
  get busy(): boolean {
    return this.store.get().call !== null;
  }

  async startDirect(chatId: number): Promise<void> {
    void chatId;
  }

  async joinGroup(chatId: number): Promise<void> {
    void chatId;
  }

  async accept(): Promise<void> {}

  /** Never rejects. */
  async decline(): Promise<void> {
    const incoming = this.store.get().incoming;
    if (!incoming) return;
    this.store.set({ incoming: null });
    await this.api.decline(incoming.call.id).catch(() => {});
  }

  /** Never rejects. */
  async hangup(): Promise<void> {
    const call = this.store.get().call;
    if (!call) return;
    if (call.kind === "direct" && call.call) await this.api.hangup(call.call.id).catch(() => {});
    this.cleanup();
  }

  readonly toggleMute = async (): Promise<void> => {};
  readonly toggleDeaf = async (): Promise<void> => {};

  setDeaf(on: boolean): void {
    void on;
  }

  setVolume(userId: number, volume: number): void {
    void userId;
    void volume;
  }

  applyVolume(participant: RemoteParticipant): void {
    void participant;
  }

  async setFilters(filters: MicFilters): Promise<void> {
    void filters;
  }

  async applyNoiseFilter(): Promise<void> {}

  async switchDevice(kind: AudioDeviceKind, deviceId: string): Promise<void> {
    void kind;
    void deviceId;
  }

  onRing(record: CallRecord, from: User): void {
    const current = this.store.get().call?.call;
    if (current && current.id === record.id) return;
    this.store.set({ incoming: { call: record, from } });
  }

  onUpdated(record: CallRecord): void {
    const state = this.store.get();
    if (state.incoming?.call.id === record.id && record.state === "active") this.store.set({ incoming: null });
    if (state.call?.call?.id === record.id) this.patch({ call: record });
  }

  onEnded(callId: number): void {
    const state = this.store.get();
    if (state.incoming?.call.id === callId) this.store.set({ incoming: null });
    if (state.call?.call?.id === callId) this.cleanup();
  }

  async connect(join: JoinInfo): Promise<void> {
    void join;
  }

  readonly refresh = (): void => {};

  cleanup(): void {
    this.room = null;
    if (this.store.get().call !== null) this.store.set({ call: null });
  }

  /**
   * Sign-out: for a direct call with a record, the hang-up request is sent; then `cleanup`; no sound.
   * The local clean-up happens at once (synchronously). The returned promise settles when the
   * hang-up request has been answered or failed (at once when there was nothing to hang up) and
   * never rejects: AppController waits for it before it sends the logout request, because the
   * service ends the session's token at logout and a hang-up sent after it would be refused.
   */
  shutdown(): Promise<void> {
    const call = this.store.get().call;
    const record = call && call.kind === "direct" ? call.call : null;
    const hangup = record ? this.api.hangup(record.id).then(() => undefined, () => undefined) : Promise.resolve();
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
