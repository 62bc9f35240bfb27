// The views' subscriptions to the upload queue and the download tracker.
import { useSyncExternalStore } from "react";
import type { DownloadState, DownloadsStore } from "./downloads";
import { downloadsStore, uploadsStore } from "./instance";
import type { UploadBatch, UploadsStore } from "./uploads";

/** Every queued batch; the list is a new one after every change. */
export function useUploadBatches(store: UploadsStore = uploadsStore): UploadBatch[] {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/** The download state of one message, or undefined when it was never downloaded here. */
export function useDownload(messageId: number, store: DownloadsStore = downloadsStore): DownloadState | undefined {
  const read = () => store.get(messageId);
  return useSyncExternalStore(store.subscribe, read, read);
}
