// Message files and avatars, fetched once per page and shared by every view that shows them.
import type { FileId, FileKind } from "../../service/types";

export interface CachedFile {
  blob: Blob;
  url: string;
}

export interface ImageFileBridge {
  copyImageToClipboard(blob: Blob): Promise<void>;
  saveBlobAs(blob: Blob, fileName: string): Promise<boolean>;
}

export interface FileCacheOptions {
  /** The service fetch of one file (rejects with its ApiError). */
  fetchFile(id: FileId, kind: FileKind): Promise<Blob>;
  bridge: ImageFileBridge;
  createObjectUrl?: (blob: Blob) => string;
}

export class FileCache {
  private readonly entries = new Map<string, Promise<CachedFile>>();
  private readonly createObjectUrl: (blob: Blob) => string;

  constructor(private readonly options: FileCacheOptions) {
    this.createObjectUrl = options.createObjectUrl ?? ((blob) => URL.createObjectURL(blob));
  }

  /**
   * One fetch per key while it succeeds: concurrent callers share it, a failure is forgotten so
   * that the next call asks again. Entries and their URLs live as long as the page.
   */
  cachedFile(kind: FileKind, id: FileId): Promise<CachedFile> {
    const key = kind + "/" + id;
    const known = this.entries.get(key);
    if (known !== undefined) return known;
    const pending = this.options.fetchFile(id, kind).then((blob) => ({ blob, url: this.createObjectUrl(blob) }));
    this.entries.set(key, pending);
    pending.catch(() => {
      if (this.entries.get(key) === pending) this.entries.delete(key);
    });
    return pending;
  }

  async fileUrl(id: FileId): Promise<string> {
    return (await this.cachedFile("files", id)).url;
  }

  async avatarUrl(id: FileId): Promise<string> {
    return (await this.cachedFile("avatars", id)).url;
  }

  async copyImageFile(id: FileId): Promise<void> {
    const { blob } = await this.cachedFile("files", id);
    await this.options.bridge.copyImageToClipboard(blob);
  }

  /** False when the user cancelled the save dialog. */
  async saveImageFile(id: FileId): Promise<boolean> {
    const { blob } = await this.cachedFile("files", id);
    return this.options.bridge.saveBlobAs(blob, "vyntra-" + id);
  }
}
