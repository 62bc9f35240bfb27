// Attachments go out in the background, one item at a time across all chats.
import { ApiError, type ApiClient } from "../../service/api";
import type { Message } from "../../service/types";
import { isLostAnswer, type SentUpload, type UnsureSend } from "../controller/unsureSend";
import type { PreparedImage } from "./images";

export type UploadItemState = "waiting" | "sending" | "failed";

export interface UploadItem {
  id: number;
  kind: "image" | "file";
  name: string;
  size: number;
  /** Bytes sent so far (files only; stays 0 for images). */
  sent: number;
  state: UploadItemState;
  image?: PreparedImage;
  file?: File;
  /** Set when sending starts; aborting it cancels the request. */
  stop?: AbortController;
  error?: ApiError;
}

export interface UploadBatch {
  id: number;
  chatId: number;
  /** Images first, then files; items leave when sent, cancelled or removed. */
  items: UploadItem[];
  text: string;
  /** Only the first item that goes through carries the reply. */
  replyTo: number | null;
  keep: boolean;
}

/** The part of ApiClient the queue uses. */
export type UploadApi = Pick<ApiClient, "token" | "uploadImage" | "uploadFile">;

/** What the queue needs of the controller. */
export interface UploadController {
  readonly api: UploadApi;
  ingest(message: Message): void;
  send(chatId: number, text: string, replyTo: number | null): Promise<unknown>;
  /** What to look for should the upload's answer be lost; null when nobody is signed in. */
  beforeUpload(chatId: number, upload: SentUpload, replyTo: number | null): UnsureSend | null;
  /** The message the service stored for it, or null once it is known to have stored none. */
  settleUnsureSend(send: UnsureSend): Promise<Message | null>;
}

export interface UploadQueueOptions {
  now?: () => number;
  revokeObjectUrl?: (url: string) => void;
  /**
   * Called with a listener that must run after every sign-out (the app store's notifications do:
   * a sign-out clears the token and then resets the store); returns the function that removes it.
   */
  watchSession?: (listener: () => void) => () => void;
}

export const UPLOAD_PROGRESS_INTERVAL_MS = 100;

export interface UploadsStore {
  subscribe: (listener: () => void) => () => void;
  get: () => UploadBatch[];
}

function sentUpload(item: UploadItem, caption: string): SentUpload {
  if (item.image !== undefined) return { kind: "image", caption, w: item.image.w, h: item.image.h };
  return { kind: "file", name: item.name, size: item.size };
}

function sessionOf(api: UploadApi): string | null {
  return api.token === null || api.token === "" ? null : api.token;
}

export class UploadQueue {
  private uploadBatches: UploadBatch[] = [];
  private nextUploadId = 1;
  private running = false;
  private readonly listeners = new Set<() => void>();
  /** The session each batch was queued in: nothing of it goes out under another one. */
  private readonly sessions = new WeakMap<UploadBatch, string | null>();
  private readonly now: () => number;
  private readonly revokeObjectUrl: (url: string) => void;

  readonly uploadsStore: UploadsStore = {
    subscribe: (listener) => {
      this.listeners.add(listener);
      return () => {
        this.listeners.delete(listener);
      };
    },
    get: () => this.uploadBatches,
  };

  constructor(
    private readonly controller: UploadController,
    options: UploadQueueOptions = {},
  ) {
    this.now = options.now ?? (() => Date.now());
    this.revokeObjectUrl = options.revokeObjectUrl ?? ((url) => URL.revokeObjectURL(url));
    options.watchSession?.(() => this.dropOtherSessions());
  }

  enqueueUploads(
    chatId: number,
    images: PreparedImage[],
    files: File[],
    text: string,
    replyTo: number | null,
    keep: boolean,
  ): void {
    if (images.length === 0 && files.length === 0) return;
    const waiting = { sent: 0, state: "waiting" as const };
    const items: UploadItem[] = [
      ...images.map((image) => ({
        ...waiting,
        id: this.nextUploadId++,
        kind: "image" as const,
        name: image.filename,
        size: image.blob.size,
        image,
      })),
      ...files.map((file) => ({
        ...waiting,
        id: this.nextUploadId++,
        kind: "file" as const,
        name: file.name || "file",
        size: file.size,
        file,
      })),
    ];
    const batch: UploadBatch = { id: this.nextUploadId++, chatId, items, text, replyTo, keep };
    this.sessions.set(batch, sessionOf(this.controller.api));
    this.uploadBatches.push(batch);
    this.notify();
    void this.runUploads();
  }

  /** A sending item is aborted (it leaves when its request ends); any other item leaves at once. */
  cancelUpload(itemId: number): void {
    for (const batch of this.uploadBatches) {
      const item = batch.items.find((i) => i.id === itemId);
      if (item === undefined) continue;
      if (item.state === "sending") item.stop?.abort();
      else this.removeItem(batch, item);
      this.notify();
      return;
    }
  }

  /** Starts the worker unless it runs; resolves when the worker has stopped. */
  async runUploads(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      for (;;) {
        this.dropOtherSessions();
        const batch = this.uploadBatches.find((b) => b.items.some((i) => i.state === "waiting"));
        if (batch === undefined) break;
        await this.sendBatch(batch);
      }
    } catch (error) {
      console.warn(error);
    } finally {
      this.running = false;
    }
  }

  private async sendBatch(batch: UploadBatch): Promise<void> {
    let textSent = false;
    for (;;) {
      if (!this.belongsToSession(batch)) return;
      const item = batch.items.find((i) => i.state === "waiting");
      if (item === undefined) break;
      const stop = new AbortController();
      item.state = "sending";
      item.stop = stop;
      this.notify();

      let caption = "";
      if (item.kind === "image" && !textSent) {
        const otherImageWaits = batch.items.some((i) => i !== item && i.kind === "image" && i.state === "waiting");
        if (!otherImageWaits) caption = batch.text;
      }
      const expected = this.controller.beforeUpload(batch.chatId, sentUpload(item, caption), batch.replyTo);
      const sent = () => {
        if (caption !== "") textSent = true;
        batch.replyTo = null;
        this.removeItem(batch, item);
      };
      try {
        const message = await this.upload(batch, item, caption, stop.signal);
        sent();
        this.controller.ingest(message);
      } catch (thrown) {
        const error = thrown instanceof ApiError ? thrown : new ApiError(0, "network");
        if (error.code === "cancelled") {
          this.removeItem(batch, item);
        } else {
          item.state = "failed";
          item.error = error;
          if (expected !== null && isLostAnswer(thrown)) {
            // The service may have stored it. The caption and the reply of what comes next depend on
            // that, so the batch waits until its own copy turns up or is known to be missing.
            this.notify();
            if (await this.controller.settleUnsureSend(expected)) sent();
          }
        }
      }
      this.notify();
    }

    if (batch.text !== "" && !textSent && this.belongsToSession(batch)) {
      try {
        await this.controller.send(batch.chatId, batch.text, batch.replyTo);
      } catch {
        // A text that fails after its batch's files is not shown anywhere.
      }
    }
    this.removeBatchIfEmpty(batch);
    this.notify();
  }

  private upload(batch: UploadBatch, item: UploadItem, caption: string, signal: AbortSignal): Promise<Message> {
    const api = this.controller.api;
    if (item.image !== undefined) {
      const { blob, filename } = item.image;
      return api.uploadImage(batch.chatId, blob, filename, caption, batch.replyTo, batch.keep, signal);
    }
    let lastNotice = this.now();
    const onProgress = (sent: number) => {
      if (signal.aborted) return;
      item.sent = sent;
      const at = this.now();
      if (at - lastNotice >= UPLOAD_PROGRESS_INTERVAL_MS || sent >= item.size) {
        lastNotice = at;
        this.notify();
      }
    };
    return api.uploadFile(batch.chatId, item.file!, batch.replyTo, batch.keep, onProgress, signal);
  }

  private belongsToSession(batch: UploadBatch): boolean {
    return this.sessions.get(batch) === sessionOf(this.controller.api);
  }

  /** After a sign-out: the running upload is aborted and everything queued before it is dropped. */
  private dropOtherSessions(): void {
    const stale = this.uploadBatches.filter((b) => !this.belongsToSession(b));
    if (stale.length === 0) return;
    for (const batch of stale) {
      for (const item of [...batch.items]) {
        item.stop?.abort();
        this.removeItem(batch, item);
      }
    }
    this.notify();
  }

  private removeItem(batch: UploadBatch, item: UploadItem): void {
    const index = batch.items.indexOf(item);
    if (index < 0) return;
    batch.items.splice(index, 1);
    if (item.image !== undefined) this.revokeObjectUrl(item.image.url);
    this.removeBatchIfEmpty(batch);
  }

  private removeBatchIfEmpty(batch: UploadBatch): void {
    if (batch.items.length > 0) return;
    const index = this.uploadBatches.indexOf(batch);
    if (index >= 0) this.uploadBatches.splice(index, 1);
  }

  private notify(): void {
    this.uploadBatches = [...this.uploadBatches];
    for (const listener of Array.from(this.listeners)) {
      if (this.listeners.has(listener)) listener();
    }
  }
}
