// Reads the type and pixel size from an image's header (PNG, JPEG, GIF, WebP, BMP).

export interface ImageInfo {
  mime: string;
  w: number;
  h: number;
}

function png(b: Buffer): ImageInfo | null {
  if (b.length < 24 || b.readUInt32BE(0) !== 0x89504e47 || b.toString("ascii", 12, 16) !== "IHDR") return null;
  return { mime: "image/png", w: b.readUInt32BE(16), h: b.readUInt32BE(20) };
}

function gif(b: Buffer): ImageInfo | null {
  if (b.length < 10 || !/^GIF8[79]a$/.test(b.toString("ascii", 0, 6))) return null;
  return { mime: "image/gif", w: b.readUInt16LE(6), h: b.readUInt16LE(8) };
}

function bmp(b: Buffer): ImageInfo | null {
  if (b.length < 26 || b.toString("ascii", 0, 2) !== "BM") return null;
  return { mime: "image/bmp", w: Math.abs(b.readInt32LE(18)), h: Math.abs(b.readInt32LE(22)) };
}

function webp(b: Buffer): ImageInfo | null {
  if (b.length < 30 || b.toString("ascii", 0, 4) !== "RIFF" || b.toString("ascii", 8, 12) !== "WEBP") return null;
  const chunk = b.toString("ascii", 12, 16);
  if (chunk === "VP8 ") {
    return { mime: "image/webp", w: b.readUInt16LE(26) & 0x3fff, h: b.readUInt16LE(28) & 0x3fff };
  }
  if (chunk === "VP8L") {
    const bits = b.readUInt32LE(21);
    return { mime: "image/webp", w: (bits & 0x3fff) + 1, h: ((bits >> 14) & 0x3fff) + 1 };
  }
  if (chunk === "VP8X") {
    return { mime: "image/webp", w: b.readUIntLE(24, 3) + 1, h: b.readUIntLE(27, 3) + 1 };
  }
  return null;
}

function jpeg(b: Buffer): ImageInfo | null {
  if (b.length < 4 || b[0] !== 0xff || b[1] !== 0xd8) return null;
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1];
    if (marker === 0xff) {
      i++;
      continue;
    }
    const length = b.readUInt16BE(i + 2);
    const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (isFrame) return { mime: "image/jpeg", h: b.readUInt16BE(i + 5), w: b.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  return null;
}

export function imageInfo(data: Buffer): ImageInfo | null {
  const info = png(data) ?? jpeg(data) ?? gif(data) ?? webp(data) ?? bmp(data);
  if (!info || info.w <= 0 || info.h <= 0) return null;
  return info;
}
