// The files test's page script: image preparation, the upload queue and the download tracker
// over the real service client, driven through `window.files`.
import { saveBlobAs } from "../../../web/bridge/saveBlob";
import { ApiClient } from "../../../web/service/api";
import type { FileBody, Message } from "../../../web/service/types";
import { DownloadTracker } from "../../../web/state/files/downloads";
import { prepareImage } from "../../../web/state/files/images";
import { UploadQueue, type UploadItemState } from "../../../web/state/files/uploads";

export interface ItemView {
  id: number;
  kind: string;
  name: string;
  size: number;
  sent: number;
  state: UploadItemState;
  error?: string;
}

export interface FilesDriver {
  login(baseUrl: string, nick: string, password: string): Promise<number>;
  /** Draws a w×h PNG, prepares it and sends it through the queue; resolves with what was sent. */
  sendScreenshot(
    chatId: number,
    w: number,
    h: number,
  ): Promise<{ filename: string; type: string; w: number; h: number; message: Message }>;
  /** Queues one file of that many bytes; returns at once. */
  queueFile(chatId: number, size: number, name: string): void;
  cancel(itemId: number): void;
  /** Every item state the queue published, in order. */
  seen(): ItemView[][];
  ingested(): Message[];
  /** Fetches a stored file with the session's token and decodes it as a picture. */
  decodeStored(fileId: string): Promise<{ type: string; w: number; h: number }>;
  download(message: Message, body: FileBody): Promise<void>;
}

declare global {
  interface Window {
    files: FilesDriver;
  }
}

let api = new ApiClient({ baseUrl: "https://invalid.localhost" });
const ingested: Message[] = [];
const seen: ItemView[][] = [];

const controller = {
  get api() {
    return api;
  },
  ingest: (message: Message) => void ingested.push(message),
  send: (chatId: number, text: string, replyTo: number | null) => api.send(chatId, text, replyTo),
  // Without a store of messages there is nothing to settle a lost answer by: it stays failed.
  beforeUpload: () => null,
  settleUnsureSend: () => Promise.resolve(null),
};
const queue = new UploadQueue(controller);
queue.uploadsStore.subscribe(() => {
  seen.push(
    queue.uploadsStore.get().flatMap((batch) =>
      batch.items.map((i) => ({
        id: i.id,
        kind: i.kind,
        name: i.name,
        size: i.size,
        sent: i.sent,
        state: i.state,
        error: i.error?.code,
      })),
    ),
  );
});

const tracker = new DownloadTracker({
  api: () => api,
  bridge: {
    isDesktop: false,
    invoke: () => Promise.reject(new Error("no host")),
    createChannel: () => ({ ref: null }),
    saveBlobAs,
  },
});

function queueIdle(): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      if (queue.uploadsStore.get().length === 0) {
        stop();
        resolve();
      }
    };
    const stop = queue.uploadsStore.subscribe(check);
    check();
  });
}

async function drawPng(w: number, h: number): Promise<Blob> {
  const canvas = new OffscreenCanvas(w, h);
  const context = canvas.getContext("2d")!;
  const gradient = context.createLinearGradient(0, 0, w, h);
  gradient.addColorStop(0, "#1565c0");
  gradient.addColorStop(1, "#ef6c00");
  context.fillStyle = gradient;
  context.fillRect(0, 0, w, h);
  return canvas.convertToBlob({ type: "image/png" });
}

window.files = {
  async login(baseUrl, nick, password) {
    api = new ApiClient({ baseUrl });
    const result = await api.login(nick, password, "ПК (Windows)");
    api.setToken(result.token);
    return result.user.id;
  },
  async sendScreenshot(chatId, w, h) {
    const png = await drawPng(w, h);
    const prepared = await prepareImage(new File([png], "screenshot.png", { type: "image/png" }));
    const before = ingested.length;
    queue.enqueueUploads(chatId, [prepared], [], "", null, false);
    await queueIdle();
    const message = ingested[before];
    if (message === undefined) throw new Error("nothing was sent: " + JSON.stringify(seen.at(-1)));
    return { filename: prepared.filename, type: prepared.blob.type, w: prepared.w, h: prepared.h, message };
  },
  queueFile(chatId, size, name) {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 4096) bytes[i] = i & 0xff;
    queue.enqueueUploads(chatId, [], [new File([bytes], name)], "", null, false);
  },
  cancel: (itemId) => queue.cancelUpload(itemId),
  seen: () => seen,
  ingested: () => ingested,
  async decodeStored(fileId) {
    const blob = await api.file(fileId);
    const bitmap = await createImageBitmap(blob);
    const out = { type: blob.type, w: bitmap.width, h: bitmap.height };
    bitmap.close();
    return out;
  },
  download: (message, body) => tracker.startDownload(message, body),
};
