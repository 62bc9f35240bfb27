// Test support: a stand-in for the bridge object that the desktop host injects.
import { vi, type Mock } from "vitest";
import type { ChannelRef, InvokeOptions, IpcPayload } from "./ipc";

export type Answer = (payload: IpcPayload | undefined, options: InvokeOptions | undefined) => unknown;

export interface FakeHost {
  invoke: Mock<(command: string, payload?: IpcPayload, options?: InvokeOptions) => Promise<unknown>>;
  createChannel: Mock<(onMessage: (message: unknown) => void) => ChannelRef>;
  /** The names of the commands sent so far, in order. */
  commands(): string[];
}

/** Installs a fake host; each command answers through `answers` (null when it has none). */
export function installFakeHost(answers: Record<string, unknown> = {}): FakeHost {
  let nextChannel = 1;
  const invoke = vi.fn(async (command: string, payload?: IpcPayload, options?: InvokeOptions) => {
    const answer = answers[command];
    if (typeof answer === "function") return (answer as Answer)(payload, options);
    return answer ?? null;
  });
  const createChannel = vi.fn((onMessage: (message: unknown) => void): ChannelRef => {
    void onMessage;
    return { __vyntraChannel: nextChannel++ };
  });
  window.__VYNTRA_IPC__ = { isDesktop: true, invoke, createChannel };
  return { invoke, createChannel, commands: () => invoke.mock.calls.map((call) => call[0]) };
}

export function removeFakeHost(): void {
  delete window.__VYNTRA_IPC__;
}

/** Loads the bridge afresh, so that it sees the current host (or its absence) and starts with no state. */
export async function loadBridge(): Promise<typeof import("./index")> {
  vi.resetModules();
  return import("./index");
}
