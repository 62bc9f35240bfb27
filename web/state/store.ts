import type { AppState, StateListener, StatePatch } from "./types";

function documentHasFocus(): boolean {
  return typeof document !== "undefined" && document.hasFocus();
}

export function createInitialState(): AppState {
  return {
    status: "connecting",
    me: null,
    users: {},
    chats: {},
    messages: {},
    typing: {},
    currentChat: null,
    voice: {},
    call: null,
    incoming: null,
    focused: documentHasFocus(),
    update: null,
    pins: {},
    jump: null,
  };
}

/** The page's single state store: immutable state, shallow-merge writes, synchronous notification. */
export class AppStore {
  private state: AppState = createInitialState();
  private readonly listeners = new Set<StateListener>();

  readonly get = (): AppState => this.state;

  /** Merges the partial (or the partial a function computes from the current state) and notifies. */
  readonly set = (patch: StatePatch | ((state: AppState) => StatePatch)): void => {
    const partial = typeof patch === "function" ? patch(this.state) : patch;
    this.state = { ...this.state, ...partial };
    this.notify();
  };

  readonly reset = (): void => {
    this.state = createInitialState();
    this.notify();
  };

  /** Listeners are called in the order they first subscribed; adding one twice holds it once. */
  readonly subscribe = (listener: StateListener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private notify(): void {
    for (const listener of Array.from(this.listeners)) {
      // One removed by an earlier listener of this round is not called.
      if (this.listeners.has(listener)) listener();
    }
  }
}

/** The page's store, created when the script loads. */
export const appStore = new AppStore();

/** Do-not-disturb is on for the signed-in user. */
export function isDnd(state: AppState = appStore.get()): boolean {
  return state.me !== null && state.me.status === "dnd";
}
