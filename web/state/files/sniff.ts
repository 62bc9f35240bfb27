// The picture format written in a file's first bytes.

function ascii(bytes: Uint8Array, start: number, end: number): string {
  return String.fromCharCode(...bytes.subarray(start, end));
}

/** "image/png", "image/jpeg", "image/gif", "image/webp" or "image/bmp" by the leading signature; null otherwise. */
export function imageTypeOf(bytes: Uint8Array): string | null {
  if (bytes.length >= 8 && ascii(bytes, 0, 8) === "\x89PNG\r\n\x1a\n") return "image/png";
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return "image/jpeg";
  if (bytes.length >= 6 && /^GIF8[79]a$/.test(ascii(bytes, 0, 6))) return "image/gif";
  if (bytes.length >= 12 && ascii(bytes, 0, 4) === "RIFF" && ascii(bytes, 8, 12) === "WEBP") return "image/webp";
  if (bytes.length >= 2 && ascii(bytes, 0, 2) === "BM") return "image/bmp";
  return null;
}

export async function sniffImageType(blob: Blob): Promise<string | null> {
  return imageTypeOf(new Uint8Array(await blob.slice(0, 12).arrayBuffer()));
}
