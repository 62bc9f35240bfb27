// Typed access to the bridge object that the desktop host injects into every page it serves.

export type IpcPayload = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** What the host's `createChannel` hands back: a plain object to put inside a JSON payload. */
export interface ChannelRef {
  __vyntraChannel: number;
}

export interface VyntraIpc {
  isDesktop: true;
  invoke(command: string, payload?: IpcPayload, options?: InvokeOptions): Promise<unknown>;
  createChannel(onMessage: (message: unknown) => void): ChannelRef;
}

declare global {
  interface Window {
    __VYNTRA_IPC__?: VyntraIpc;
  }
}

function findHost(): VyntraIpc | undefined {
  if (typeof window === "undefined") return undefined;
  const candidate = window.__VYNTRA_IPC__;
  return candidate !== null && typeof candidate === "object" ? candidate : undefined;
}

const host: VyntraIpc | undefined = findHost();

/** True inside the desktop host, false in a plain browser; decided once when the script loads. */
export const isDesktop: boolean = host !== undefined;

export class HostBridgeMissingError extends Error {
  constructor() {
    super("desktop host bridge missing");
    this.name = "HostBridgeMissingError";
  }
}

function requireHost(): VyntraIpc {
  if (host === undefined) throw new HostBridgeMissingError();
  return host;
}

/**
 * Sends one host command. Resolves with the host's JSON answer; rejects with the host's
 * rejection value as it came (a text for host failures), or with HostBridgeMissingError in a browser.
 */
export function invoke(command: string, payload?: IpcPayload, options?: InvokeOptions): Promise<unknown> {
  let ipc: VyntraIpc;
  try {
    ipc = requireHost();
  } catch (error) {
    return Promise.reject(error);
  }
  if (options !== undefined) return ipc.invoke(command, payload, options);
  if (payload !== undefined) return ipc.invoke(command, payload);
  return ipc.invoke(command);
}

/** A stream of host messages for one command call; put `ref` into the command's payload. */
export class Channel {
  onmessage: (message: unknown) => void;
  readonly ref: ChannelRef;

  constructor(onmessage?: (message: unknown) => void) {
    this.onmessage = onmessage ?? (() => {});
    this.ref = requireHost().createChannel((message) => this.onmessage(message));
  }

  toJSON(): ChannelRef {
    return this.ref;
  }
}
