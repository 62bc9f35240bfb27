// Pictures, the file cache, uploads and downloads.
export {
  prepareImage,
  imageBody,
  ImagePrepError,
  keptFileName,
  MAX_SIDE,
  KEEP_SIZE,
  UPLOAD_CEILING,
  WEBP_QUALITY,
  KEPT_TYPES,
} from "./images";
export type { PreparedImage, ImagePrepReason, ImageCodec, Bitmap, Surface } from "./images";
export { FileCache } from "./fileCache";
export type { CachedFile } from "./fileCache";
export { UploadQueue } from "./uploads";
export type { UploadBatch, UploadItem, UploadItemState, UploadsStore } from "./uploads";
export { DownloadTracker, baseName, saveFilters } from "./downloads";
export type { DownloadState, DownloadsStore } from "./downloads";
export {
  fileCache,
  uploadQueue,
  downloadTracker,
  cachedFile,
  fileUrl,
  avatarUrl,
  copyImageFile,
  saveImageFile,
  uploadsStore,
  enqueueUploads,
  cancelUpload,
  runUploads,
  downloadsStore,
  startDownload,
} from "./instance";
export { useUploadBatches, useDownload } from "./hooks";
