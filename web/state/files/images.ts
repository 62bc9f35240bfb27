// Pictures the user gives are sent as they are when small and common, else scaled down to WebP.
import type { ImageBody, Message } from "../../service/types";
import { canvasCodec } from "./canvasCodec";
import type { Bitmap, ImageCodec, Surface } from "./imageCodec";
import { sniffImageType } from "./sniff";

export type { Bitmap, ImageCodec, Surface } from "./imageCodec";

export const MAX_SIDE = 2560;
export const KEEP_SIZE = 2_097_152;
export const UPLOAD_CEILING = 10_485_760;
export const WEBP_QUALITY = 0.88;
export const KEPT_TYPES: readonly string[] = ["image/jpeg", "image/png", "image/gif", "image/webp"];

/** What the upload queue sends for one picture. */
export interface PreparedImage {
  blob: Blob;
  /** "image.jpg", "image.png", "image.gif" or "image.webp". */
  filename: string;
  /** An object URL of `blob`; whoever discards the prepared image revokes it. */
  url: string;
  w: number;
  h: number;
}

export type ImagePrepReason = "not_image" | "undecodable" | "too_large" | "encode_failed";

/** A picture that is sent as a plain file instead. Carries no text for the user. */
export class ImagePrepError extends Error {
  constructor(readonly reason: ImagePrepReason) {
    super(reason);
    this.name = "ImagePrepError";
  }
}

export interface PrepareOptions {
  codec?: ImageCodec;
  createObjectUrl?: (blob: Blob) => string;
}

/** "jpeg" is written "jpg", so the name ends in jpg, png, gif or webp. */
export function keptFileName(type: string): string {
  const subtype = type.slice("image/".length);
  return "image." + (subtype === "jpeg" ? "jpg" : subtype);
}

function scaled(width: number, height: number): { w: number; h: number } {
  const factor = Math.min(1, MAX_SIDE / Math.max(width, height));
  return { w: Math.round(width * factor), h: Math.round(height * factor) };
}

/**
 * Turns a picture into what the upload queue sends. Rejects with ImagePrepError when the picture
 * should go as a plain file; any other rejection is an ordinary failure.
 */
export async function prepareImage(file: Blob, options: PrepareOptions = {}): Promise<PreparedImage> {
  const codec = options.codec ?? canvasCodec;
  const createObjectUrl = options.createObjectUrl ?? ((blob: Blob) => URL.createObjectURL(blob));
  if (!file.type.startsWith("image/")) throw new ImagePrepError("not_image");

  let bitmap: Bitmap;
  try {
    bitmap = await codec.decode(file);
  } catch {
    throw new ImagePrepError("undecodable");
  }
  const { width, height } = bitmap;

  // The declared type is the name's guess; the bytes must say the same before they go unchanged.
  const declared = KEPT_TYPES.includes(file.type) ? file.type : null;
  const actual = declared === null ? null : await sniffImageType(file);
  const keptType = declared !== null && actual === declared ? declared : null;
  const small = Math.max(width, height) <= MAX_SIDE && file.size <= KEEP_SIZE;
  if (keptType !== null && (keptType === "image/gif" || small)) {
    bitmap.close();
    if (file.size > UPLOAD_CEILING) throw new ImagePrepError("too_large");
    return { blob: file, filename: keptFileName(keptType), url: createObjectUrl(file), w: width, h: height };
  }

  const { w, h } = scaled(width, height);
  let surface: Surface;
  try {
    surface = codec.draw(bitmap, w, h);
  } finally {
    bitmap.close();
  }
  let encoded: Blob | null;
  try {
    encoded = await surface.encode("image/webp", WEBP_QUALITY);
  } catch {
    throw new ImagePrepError("encode_failed");
  }
  if (encoded === null || encoded.size === 0) throw new ImagePrepError("encode_failed");
  if (encoded.size > UPLOAD_CEILING) throw new ImagePrepError("too_large");

  // A platform without a WebP encoder hands back PNG (or JPEG): send it under its own name and type.
  const produced = await sniffImageType(encoded);
  if (produced === null || !KEPT_TYPES.includes(produced) || produced === "image/gif") {
    throw new ImagePrepError("encode_failed");
  }
  const blob = encoded.type === produced ? encoded : new Blob([encoded], { type: produced });
  return { blob, filename: keptFileName(produced), url: createObjectUrl(blob), w, h };
}

/** The picture of an image message that is not deleted; null for anything else or a body that does not parse. */
export function imageBody(message: Message): ImageBody | null {
  if (message.kind !== "image" || message.deleted) return null;
  let body: unknown;
  try {
    body = JSON.parse(message.body) as unknown;
  } catch {
    return null;
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) return null;
  const record = body as Record<string, unknown>;
  if (typeof record.file !== "string" || record.file === "") return null;
  return {
    ...(record as Partial<ImageBody>),
    file: record.file,
    caption: typeof record.caption === "string" ? record.caption : "",
    w: typeof record.w === "number" ? record.w : 0,
    h: typeof record.h === "number" ? record.h : 0,
  };
}
