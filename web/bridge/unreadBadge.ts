import { BADGE_BASE_IMAGE } from "./badgeBase";
import { BADGE_IMAGE_SIZE, paintOverlayImage, paintTrayImage, type BadgeContext } from "./badgePainter";
import { HostCommand } from "./commands";
import { invoke, isDesktop } from "./ipc";
import { isViewerPage } from "./viewerWindow";

export type SetUnreadPayload = { count: number } | { count: number; tray: number[] | null; overlay: number[] | null };

/** A 32 by 32 drawing surface that can encode itself as PNG (null when the encoding produced nothing). */
export interface BadgeSurface {
  context: BadgeContext;
  encodePng(): Promise<Uint8Array | null>;
}

export interface UnreadBadgeHost {
  /** Whether this page reports the unread count at all. */
  enabled(): boolean;
  loadBaseImage(): Promise<CanvasImageSource>;
  createSurface(): BadgeSurface;
  send(payload: SetUnreadPayload): Promise<unknown>;
}

const MAX_COUNT = 0xffff_ffff;

export class UnreadBadge {
  private lastSent = -1;
  private baseImage: Promise<CanvasImageSource> | null = null;

  constructor(private readonly host: UnreadBadgeHost) {}

  /** Reports the total of unread messages; never rejects, failures go to the console. */
  async update(count: number): Promise<void> {
    if (!this.host.enabled()) return;
    if (!Number.isInteger(count) || count < 0 || count > MAX_COUNT) {
      console.warn("unread badge", new RangeError(`bad unread count ${String(count)}`));
      return;
    }
    if (count === this.lastSent) return;
    this.lastSent = count;
    try {
      if (count === 0) {
        await this.host.send({ count: 0 });
        return;
      }
      const base = await this.loadBase();
      const tray = this.host.createSurface();
      paintTrayImage(tray.context, base, count);
      const overlay = this.host.createSurface();
      paintOverlayImage(overlay.context, count);
      if (this.lastSent !== count) return;
      const trayPng = await tray.encodePng();
      const overlayPng = await overlay.encodePng();
      if (this.lastSent !== count) return;
      await this.host.send({ count, tray: byteArray(trayPng), overlay: byteArray(overlayPng) });
    } catch (error) {
      console.warn("unread badge", error);
    }
  }

  private loadBase(): Promise<CanvasImageSource> {
    if (this.baseImage === null) {
      const loading = this.host.loadBaseImage();
      this.baseImage = loading;
      // A failed load is tried again by the next badge instead of failing every later one.
      loading.catch(() => {
        if (this.baseImage === loading) this.baseImage = null;
      });
    }
    return this.baseImage;
  }
}

function byteArray(bytes: Uint8Array | null): number[] | null {
  return bytes === null || bytes.length === 0 ? null : Array.from(bytes);
}

async function blobBytes(blob: Blob | null): Promise<Uint8Array | null> {
  return blob === null ? null : new Uint8Array(await blob.arrayBuffer());
}

function noContext(): Error {
  return new Error("canvas 2d context unavailable");
}

export function createCanvasSurface(): BadgeSurface {
  if (typeof OffscreenCanvas !== "undefined") {
    const canvas = new OffscreenCanvas(BADGE_IMAGE_SIZE, BADGE_IMAGE_SIZE);
    const context = canvas.getContext("2d");
    if (context === null) throw noContext();
    return { context, encodePng: async () => blobBytes(await canvas.convertToBlob({ type: "image/png" })) };
  }
  const canvas = document.createElement("canvas");
  canvas.width = BADGE_IMAGE_SIZE;
  canvas.height = BADGE_IMAGE_SIZE;
  const context = canvas.getContext("2d");
  if (context === null) throw noContext();
  return {
    context,
    encodePng: () => new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png")).then(blobBytes),
  };
}

async function loadImage(src: string): Promise<CanvasImageSource> {
  const image = new Image();
  image.src = src;
  await image.decode();
  return image;
}

export const unreadBadge = new UnreadBadge({
  enabled: () => isDesktop && !isViewerPage(),
  loadBaseImage: () => loadImage(BADGE_BASE_IMAGE),
  createSurface: createCanvasSurface,
  send: (payload) => invoke(HostCommand.setUnread, payload),
});

export function updateUnreadBadge(count: number): Promise<void> {
  return unreadBadge.update(count);
}
