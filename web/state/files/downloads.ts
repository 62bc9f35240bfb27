// Message files downloaded to a place the user picks, with per-message progress for the file box.
import { HostCommand } from "../../bridge/commands";
import { filePath } from "../../service/api";
import type { FileBody, FileId, Message } from "../../service/types";

export interface DownloadState {
  /** Bytes written so far. */
  progress: number;
  /** The file's size from its FileBody. */
  total: number;
  /** The destination, once the download completed. */
  path?: string;
  /** The host's failure text, once the download failed. */
  error?: string;
}

export interface ProgressChannel {
  /** What goes into the command's payload. */
  readonly ref: unknown;
}

/** The part of the desktop bridge the tracker uses. */
export interface DownloadBridge {
  readonly isDesktop: boolean;
  invoke(command: string, payload: Record<string, unknown>): Promise<unknown>;
  createChannel(onMessage: (message: unknown) => void): ProgressChannel;
  saveBlobAs(blob: Blob, fileName: string): Promise<boolean>;
}

/** The part of ApiClient the tracker uses. */
export interface DownloadApi {
  readonly baseUrl: string;
  readonly token: string | null;
  file(id: FileId): Promise<Blob>;
}

export interface DownloadTrackerOptions {
  api: () => DownloadApi;
  bridge: DownloadBridge;
  now?: () => number;
}

export const DOWNLOAD_PROGRESS_INTERVAL_MS = 100;
export const ALL_FILES_FILTER = "Все файлы";

export interface DownloadsStore {
  get: (messageId: number) => DownloadState | undefined;
  subscribe: (listener: () => void) => () => void;
}

/** The last segment of a name the service gave, so the dialog never starts in another folder. */
export function baseName(name: string): string {
  const base = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1).trim();
  return base === "" || base === "." || base === ".." ? "file" : base;
}

/** The save dialog's filters: one for the name's extension and "Все файлы", or none without an extension. */
export function saveFilters(name: string): { name: string; extensions: string[] }[] {
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1);
  if (extension === "") return [];
  return [
    { name: extension.toUpperCase(), extensions: [extension] },
    { name: ALL_FILES_FILTER, extensions: ["*"] },
  ];
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function isRunning(state: DownloadState | undefined): boolean {
  return state !== undefined && state.path === undefined && state.error === undefined;
}

export class DownloadTracker {
  private readonly states = new Map<number, DownloadState>();
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;

  readonly downloadsStore: DownloadsStore = {
    get: (messageId) => this.states.get(messageId),
    subscribe: (listener) => {
      this.listeners.add(listener);
      return () => {
        this.listeners.delete(listener);
      };
    },
  };

  constructor(private readonly options: DownloadTrackerOptions) {
    this.now = options.now ?? (() => Date.now());
  }

  async startDownload(message: Message, body: FileBody): Promise<void> {
    if (isRunning(this.states.get(message.id))) return;
    const { bridge } = this.options;
    const api = this.options.api();
    const name = baseName(body.name);

    if (!bridge.isDesktop) {
      try {
        await bridge.saveBlobAs(await api.file(body.file), name);
      } catch {
        // The browser's own download shows nothing when the fetch failed.
      }
      return;
    }

    let path: unknown;
    try {
      path = await bridge.invoke(HostCommand.dialogSave, {
        options: { defaultPath: name, filters: saveFilters(name) },
      });
    } catch (error) {
      console.warn(error);
      return;
    }
    if (typeof path !== "string" || path === "") return;
    if (isRunning(this.states.get(message.id))) return;

    const total = body.size;
    const running: DownloadState = { progress: 0, total };
    this.publish(message.id, { ...running });
    let lastPublished = -Infinity;
    const channel = bridge.createChannel((count) => {
      if (typeof count !== "number" || !Number.isFinite(count)) return;
      if (!isRunning(this.states.get(message.id))) return;
      running.progress = count;
      const at = this.now();
      if (at - lastPublished > DOWNLOAD_PROGRESS_INTERVAL_MS) {
        lastPublished = at;
        this.publish(message.id, { ...running });
      }
    });

    try {
      await bridge.invoke(HostCommand.downloadFile, {
        url: api.baseUrl + filePath(body.file),
        token: api.token ?? "",
        path,
        onProgress: channel.ref,
      });
      this.publish(message.id, { progress: total, total, path });
    } catch (error) {
      this.publish(message.id, { ...running, error: failureText(error) });
    }
  }

  private publish(messageId: number, state: DownloadState): void {
    this.states.set(messageId, state);
    for (const listener of Array.from(this.listeners)) {
      if (this.listeners.has(listener)) listener();
    }
  }
}
