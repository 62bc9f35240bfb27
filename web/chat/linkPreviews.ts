// Link previews and their pictures, asked for once per page address for the life of the page.
import type { LinkPreview } from "../service/types";

export interface PreviewApi {
  linkPreview(url: string): Promise<LinkPreview>;
  linkPreviewImage(url: string): Promise<Blob>;
}

/** Page URL to the pending or settled preview (null after a failure). */
export const linkPreviewCache = new Map<string, Promise<LinkPreview | null>>();
/** Page URL to the pending or settled picture's object URL (null after a failure). */
export const linkPreviewImageCache = new Map<string, Promise<string | null>>();

export function previewOf(url: string, api: PreviewApi): Promise<LinkPreview | null> {
  let pending = linkPreviewCache.get(url);
  if (!pending) {
    pending = api.linkPreview(url).then(
      (preview) => (preview !== null && typeof preview === "object" ? preview : null),
      () => null,
    );
    linkPreviewCache.set(url, pending);
  }
  return pending;
}

export function previewImageOf(
  url: string,
  api: PreviewApi,
  createObjectUrl: (blob: Blob) => string = (blob) => URL.createObjectURL(blob),
): Promise<string | null> {
  let pending = linkPreviewImageCache.get(url);
  if (!pending) {
    pending = api.linkPreviewImage(url).then(
      (blob) => createObjectUrl(blob),
      () => null,
    );
    linkPreviewImageCache.set(url, pending);
  }
  return pending;
}

/** The first link of a text (the same pattern that makes links clickable), or null. */
export function firstLink(text: string, pattern: RegExp): string | null {
  const matcher = new RegExp(pattern.source, pattern.flags.replace("g", ""));
  const match = matcher.exec(text);
  return match ? match[0] : null;
}
