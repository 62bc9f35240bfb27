import { describe, expect, it } from "vitest";
import type { Message } from "../../service/types";
import { ImagePrepError, imageBody, prepareImage, type Bitmap, type ImageCodec } from "./images";

const SIGNATURES: Record<string, number[]> = {
  "image/png": [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a],
  "image/jpeg": [0xff, 0xd8, 0xff, 0xe0],
  "image/gif": [...Array.from("GIF89a", (c) => c.charCodeAt(0))],
  "image/webp": [...Array.from("RIFF\0\0\0\0WEBP", (c) => c.charCodeAt(0))],
  "image/bmp": [0x42, 0x4d],
};

function bytes(format: string, size: number): Uint8Array<ArrayBuffer> {
  const data = new Uint8Array(size);
  data.set(SIGNATURES[format] ?? []);
  return data;
}

/** A file of that declared type, pixel size and byte size; `content` is the format its bytes really are. */
function picture(type: string, w: number, h: number, size = 1000, content = type): File {
  const file = new File([bytes(content, size)], "drop", { type });
  pixels.set(file, { w, h });
  return file;
}

const pixels = new WeakMap<Blob, { w: number; h: number }>();

interface Recorded {
  drawn: { w: number; h: number } | null;
  encodedAs: { type: string; quality: number } | null;
  open: number;
}

/** Decodes by the fixture's pixel size; encodes to the given format and size (null: gives nothing). */
function fakeCodec(output: { format: string; size: number } | null = { format: "image/webp", size: 5000 }) {
  const rec: Recorded = { drawn: null, encodedAs: null, open: 0 };
  const codec: ImageCodec = {
    async decode(file) {
      const size = pixels.get(file);
      if (size === undefined) throw new Error("not decodable");
      rec.open++;
      const bitmap: Bitmap = { width: size.w, height: size.h, close: () => void rec.open-- };
      return bitmap;
    },
    draw(_bitmap, w, h) {
      rec.drawn = { w, h };
      return {
        async encode(type, quality) {
          rec.encodedAs = { type, quality };
          if (output === null) return null;
          // The platform labels its output with the type it was asked for, whatever it produced.
          return new Blob([bytes(output.format, output.size)], { type });
        },
      };
    },
  };
  return { codec, rec };
}

let urls = 0;
const createObjectUrl = () => `blob:test/${++urls}`;

async function prepare(file: File, codec: ImageCodec) {
  return prepareImage(file, { codec, createObjectUrl });
}

async function refusal(run: Promise<unknown>): Promise<string> {
  try {
    await run;
  } catch (e) {
    if (e instanceof ImagePrepError) return e.reason;
    throw e;
  }
  return "prepared";
}

const MiB = 1024 * 1024;

describe("prepareImage", () => {
  it.each([
    // declared type, w, h, bytes, real content → outcome, file name, size in pixels
    ["a small PNG is kept", "image/png", 800, 600, 1000, "image/png", "keep", "image.png", [800, 600]],
    ["JPEG is named jpg", "image/jpeg", 100, 100, 1000, "image/jpeg", "keep", "image.jpg", [100, 100]],
    ["a small WebP is kept", "image/webp", 10, 10, 100, "image/webp", "keep", "image.webp", [10, 10]],
    [
      "2560×2560 PNG of exactly 2 MiB is kept",
      "image/png",
      2560,
      2560,
      2 * MiB,
      "image/png",
      "keep",
      "image.png",
      [2560, 2560],
    ],
    [
      "one byte more is re-encoded",
      "image/png",
      2560,
      2560,
      2 * MiB + 1,
      "image/png",
      "webp",
      "image.webp",
      [2560, 2560],
    ],
    [
      "a 3 MiB JPEG keeps its pixel size",
      "image/jpeg",
      1000,
      800,
      3 * MiB,
      "image/jpeg",
      "webp",
      "image.webp",
      [1000, 800],
    ],
    ["3000×1000 is scaled to 2560×853", "image/png", 3000, 1000, 1000, "image/png", "webp", "image.webp", [2560, 853]],
    [
      "a tall picture scales by its height",
      "image/png",
      1000,
      5120,
      1000,
      "image/png",
      "webp",
      "image.webp",
      [500, 2560],
    ],
    ["a wide GIF is sent unchanged", "image/gif", 4000, 3000, 5 * MiB, "image/gif", "keep", "image.gif", [4000, 3000]],
    ["a BMP is always re-encoded", "image/bmp", 10, 10, 400, "image/bmp", "webp", "image.webp", [10, 10]],
    [
      "a JPEG named .png is re-encoded, not sent as PNG",
      "image/png",
      100,
      100,
      1000,
      "image/jpeg",
      "webp",
      "image.webp",
      [100, 100],
    ],
  ] as const)("%s", async (_title, type, w, h, size, content, outcome, filename, dims) => {
    const { codec, rec } = fakeCodec();
    const file = picture(type, w, h, size, content);
    const prepared = await prepare(file, codec);
    expect(prepared.filename).toBe(filename);
    expect([prepared.w, prepared.h]).toEqual(dims);
    expect(prepared.url).toMatch(/^blob:test\//);
    if (outcome === "keep") {
      expect(prepared.blob).toBe(file);
      expect(rec.drawn).toBeNull();
    } else {
      expect(rec.drawn).toEqual({ w: dims[0], h: dims[1] });
      expect(rec.encodedAs).toEqual({ type: "image/webp", quality: 0.88 });
      expect(prepared.blob.type).toBe("image/webp");
    }
    expect(rec.open).toBe(0);
  });

  it.each([
    ["a text file", () => new File(["hi"], "a.txt", { type: "text/plain" }), fakeCodec(), "not_image"],
    [
      "a PNG that does not decode",
      () => new File([bytes("image/png", 100)], "a.png", { type: "image/png" }),
      fakeCodec(),
      "undecodable",
    ],
    ["a GIF of 11 MiB", () => picture("image/gif", 500, 500, 11 * MiB), fakeCodec(), "too_large"],
    ["a GIF of exactly 10 MiB", () => picture("image/gif", 500, 500, 10 * MiB), fakeCodec(), "prepared"],
    ["an encoder that gives nothing", () => picture("image/bmp", 10, 10), fakeCodec(null), "encode_failed"],
    [
      "an encoding over 10 MiB",
      () => picture("image/bmp", 2000, 2000),
      fakeCodec({ format: "image/webp", size: 10 * MiB + 1 }),
      "too_large",
    ],
    [
      "an encoder that gives unknown bytes",
      () => picture("image/bmp", 10, 10),
      fakeCodec({ format: "none", size: 50 }),
      "encode_failed",
    ],
  ] as const)("refuses %s", async (_title, file, { codec, rec }, reason) => {
    expect(await refusal(prepare(file(), codec))).toBe(reason);
    expect(rec.open).toBe(0);
  });

  it("names a PNG that a platform without a WebP encoder gave back as PNG", async () => {
    const { codec } = fakeCodec({ format: "image/png", size: 3000 });
    const prepared = await prepare(picture("image/bmp", 3000, 1000), codec);
    expect(prepared.filename).toBe("image.png");
    expect(prepared.blob.type).toBe("image/png");
    expect([prepared.w, prepared.h]).toEqual([2560, 853]);
  });

  it("lets a canvas without a drawing context fail as an ordinary error", async () => {
    const { codec } = fakeCodec();
    codec.draw = () => {
      throw new Error("canvas without a 2d context");
    };
    await expect(prepare(picture("image/bmp", 10, 10), codec)).rejects.not.toBeInstanceOf(ImagePrepError);
  });
});

describe("imageBody", () => {
  const base: Message = {
    id: 1,
    chat_id: 1,
    sender_id: 1,
    kind: "image",
    body: JSON.stringify({ file: "f1", caption: "кот", w: 10, h: 20 }),
    created_at: 0,
    deleted: false,
    reply_to: null,
    reactions: {},
  };

  it.each([
    ["an image message", {}, { file: "f1", caption: "кот", w: 10, h: 20 }],
    ["a deleted image", { deleted: true }, null],
    ["a file message", { kind: "file" as const }, null],
    ["a body that does not parse", { body: "{" }, null],
    ["a body without a file", { body: JSON.stringify({ caption: "x" }) }, null],
  ])("%s", (_title, patch, expected) => {
    const body = imageBody({ ...base, ...patch });
    if (expected === null) expect(body).toBeNull();
    else expect(body).toMatchObject(expected);
  });
});
