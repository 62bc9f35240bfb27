// The page's file cache, upload queue and download tracker, over the page's controller and the host bridge.
import { Channel, copyImageToClipboard, invoke, isDesktop, saveBlobAs } from "../../bridge";
import { setAvatarLoader } from "./avatarLoader";
import type { FileBody, FileId, FileKind, Message } from "../../service/types";
import { controller } from "../controller/instance";
import { appStore } from "../store";
import { DownloadTracker } from "./downloads";
import { FileCache, type CachedFile } from "./fileCache";
import type { PreparedImage } from "./images";
import { UploadQueue } from "./uploads";

export const fileCache = new FileCache({
  fetchFile: (id, kind) => controller.api.file(id, kind),
  bridge: { copyImageToClipboard, saveBlobAs },
});

// Avatar tiles everywhere take their pictures from the same cache.
setAvatarLoader((id) => fileCache.avatarUrl(id));

// Every sign-out clears the token and then resets the store, whose notification reaches the queue.
export const uploadQueue = new UploadQueue(controller, { watchSession: appStore.subscribe });

export const downloadTracker = new DownloadTracker({
  api: () => controller.api,
  bridge: {
    isDesktop,
    invoke: (command, payload) => invoke(command, payload),
    createChannel: (onMessage) => new Channel(onMessage),
    saveBlobAs,
  },
});

export const cachedFile = (kind: FileKind, id: FileId): Promise<CachedFile> => fileCache.cachedFile(kind, id);
export const fileUrl = (id: FileId): Promise<string> => fileCache.fileUrl(id);
export const avatarUrl = (id: FileId): Promise<string> => fileCache.avatarUrl(id);
export const copyImageFile = (id: FileId): Promise<void> => fileCache.copyImageFile(id);
export const saveImageFile = (id: FileId): Promise<boolean> => fileCache.saveImageFile(id);

export const uploadsStore = uploadQueue.uploadsStore;
export const enqueueUploads = (
  chatId: number,
  images: PreparedImage[],
  files: File[],
  text: string,
  replyTo: number | null,
  keep: boolean,
): void => uploadQueue.enqueueUploads(chatId, images, files, text, replyTo, keep);
export const cancelUpload = (itemId: number): void => uploadQueue.cancelUpload(itemId);
export const runUploads = (): void => void uploadQueue.runUploads();

export const downloadsStore = downloadTracker.downloadsStore;
export const startDownload = (message: Message, body: FileBody): Promise<void> =>
  downloadTracker.startDownload(message, body);
