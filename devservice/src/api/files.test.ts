// @vitest-environment node
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { connect } from "node:tls";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { REPO_ROOT } from "../server";
import { TestService, delay, type ErrorJson, type MessageJson } from "../../test/harness";

let t: TestService;
let alice: string;
const GROUP = 5;

beforeAll(async () => {
  t = await TestService.start();
});
afterAll(() => t.close());
beforeEach(async () => {
  await t.call("POST", "/__control/reset");
  alice = await t.login("alice");
});

const png = readFileSync(join(REPO_ROOT, "devservice", "fixtures", "vyntra-docs.png"));

/** A lossless WebP header of that pixel size (enough for the service to read its type and size). */
function webp(w: number, h: number): Buffer {
  const b = Buffer.alloc(40);
  b.write("RIFF", 0, "ascii");
  b.writeUInt32LE(32, 4);
  b.write("WEBPVP8L", 8, "ascii");
  b.writeUInt32LE(20, 16);
  b[20] = 0x2f;
  b.writeUInt32LE(((w - 1) & 0x3fff) | (((h - 1) & 0x3fff) << 14), 21);
  return b;
}

function bmp(w: number, h: number): Buffer {
  const b = Buffer.alloc(64);
  b.write("BM", 0, "ascii");
  b.writeInt32LE(w, 18);
  b.writeInt32LE(h, 22);
  return b;
}

async function imageUpload(data: Buffer, name = "image.webp", extra: Record<string, string> = {}) {
  const form = new FormData();
  form.append("image", new Blob([new Uint8Array(data)]), name);
  for (const [key, value] of Object.entries(extra)) form.append(key, value);
  const encoded = new Response(form);
  return t.call<MessageJson & ErrorJson>("POST", `/api/chats/${GROUP}/images`, {
    token: alice,
    raw: Buffer.from(await encoded.arrayBuffer()),
    headers: { "Content-Type": encoded.headers.get("content-type")! },
  });
}

function fileUpload(data: Buffer | string, name: string, service = t) {
  return service.call<MessageJson & ErrorJson>("POST", `/api/chats/${GROUP}/files?name=${encodeURIComponent(name)}`, {
    token: alice,
    raw: data,
    headers: { "Content-Type": "application/octet-stream" },
  });
}

describe("stored files", () => {
  it.each([
    ["a WebP", webp(2560, 853), "image/webp", [2560, 853]],
    ["a PNG", png, "image/png", [120, 63]],
  ] as const)("serves %s image back with its own type, length and bytes", async (_title, data, mime, [w, h]) => {
    const up = await imageUpload(data, "image.webp", { caption: "подпись", keep: "1" });
    expect(up.status).toBe(200);
    const body = JSON.parse(up.json.body) as {
      file: string;
      w: number;
      h: number;
      caption: string;
      expires_at?: number;
    };
    expect(body).toMatchObject({ w, h, caption: "подпись" });
    expect(body.expires_at).toBeUndefined();

    const back = await t.call("GET", `/api/files/${encodeURIComponent(body.file)}`, { token: alice });
    expect(back.headers["content-type"]).toBe(mime);
    expect(back.headers["content-length"]).toBe(String(data.length));
    expect(back.raw.equals(data)).toBe(true);
  });

  it("serves a file back byte for byte with the type of its name", async () => {
    const data = randomBytes(300 * 1024);
    const up = await fileUpload(data, "архив.zip");
    const body = JSON.parse(up.json.body) as { file: string; name: string; size: number; mime: string };
    expect(body).toMatchObject({ name: "архив.zip", size: data.length, mime: "application/zip" });
    const back = await t.call("GET", `/api/files/${encodeURIComponent(body.file)}`, { token: alice });
    expect([back.headers["content-type"], back.headers["content-length"]]).toEqual([
      "application/zip",
      String(data.length),
    ]);
    expect(back.raw.equals(data)).toBe(true);
  });
});

describe("refused uploads", () => {
  it.each([
    ["a BMP", bmp(10, 10), 400, "bad_image"],
    ["text under an image name", Buffer.from("<svg/>"), 400, "bad_image"],
    ["an image over 10 MiB", Buffer.concat([webp(100, 100), Buffer.alloc(10 * 1024 * 1024)]), 413, "too_large"],
  ])("refuses %s as an image", async (_title, data, status, code) => {
    const before = t.dev.service.state.files.size;
    const reply = await imageUpload(data);
    expect([reply.status, reply.json.error]).toEqual([status, code]);
    expect(t.dev.service.state.files.size).toBe(before);
  });

  it("refuses a file over the service's limit", async () => {
    const small = await TestService.start({ fileLimit: 1000 });
    try {
      const token = await small.login("alice");
      const upload = (size: number) =>
        small.call<ErrorJson>("POST", `/api/chats/${GROUP}/files?name=a.bin`, {
          token,
          raw: Buffer.alloc(size),
          headers: { "Content-Type": "application/octet-stream" },
        });
      expect((await upload(1000)).status).toBe(200);
      const over = await upload(1001);
      expect([over.status, over.json.error]).toEqual([413, "too_large"]);
    } finally {
      await small.close();
    }
  });

  it("stores nothing of an upload whose sender went away mid-body", async () => {
    // The route starts reading only after the sender has gone, as when a slow upload is cancelled.
    await t.call("POST", "/__control/faults", { body: { path: `/api/chats/${GROUP}/files`, delay_ms: 300, times: 1 } });
    const files = t.dev.service.state.files.size;
    const messages = (
      await t.call<MessageJson[]>("GET", `/api/chats/${GROUP}/messages?before=0&limit=50`, { token: alice })
    ).json.length;

    const socket = connect({ host: "127.0.0.1", port: t.dev.port, ca: t.dev.ca, servername: "localhost" });
    await new Promise((resolve) => socket.once("secureConnect", resolve));
    socket.write(
      `POST /api/chats/${GROUP}/files?name=big.bin HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer ${alice}\r\n` +
        "Content-Type: application/octet-stream\r\nContent-Length: 1000000\r\n\r\n",
    );
    socket.write(Buffer.alloc(64 * 1024));
    await delay(100);
    socket.destroy();
    await delay(500);

    expect(t.dev.service.state.files.size).toBe(files);
    const after = await t.call<MessageJson[]>("GET", `/api/chats/${GROUP}/messages?before=0&limit=50`, {
      token: alice,
    });
    expect(after.json.length).toBe(messages);
  });
});
