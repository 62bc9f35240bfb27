import { describe, expect, it } from "vitest";
import type { Message } from "../../service/types";
import { fileBody, fileGoneText, fileIcon, formatSize } from "./fileDisplay";

const KiB = 1024;
const MiB = KiB * KiB;
const TiB = MiB * MiB;

describe("formatSize", () => {
  it.each([
    [0, "0 Б"],
    [1023, "1023 Б"],
    [1024, "1,0 КБ"],
    [1.5 * KiB, "1,5 КБ"],
    [1075, "1,0 КБ"], // 1.0498 KiB
    [1076, "1,1 КБ"], // 1.0508 KiB
    [99.9 * KiB, "99,9 КБ"],
    [Math.round(99.97 * KiB), "100,0 КБ"], // under 100 KiB, rounds up to one decimal
    [100 * KiB, "100 КБ"],
    [100.5 * KiB, "101 КБ"], // halves upward
    [100.4 * KiB, "100 КБ"],
    [MiB - 1, "1024 КБ"],
    [MiB, "1,0 МБ"],
    [2.25 * MiB, "2,3 МБ"],
    [5 * MiB * KiB, "5,0 ГБ"],
    [TiB, "1,0 ТБ"],
    [2048 * TiB, "2048 ТБ"], // no unit beyond ТБ
    // Sizes that are no byte count come from a broken service and still make a short label.
    [-5, "0 Б"],
    [1.6, "2 Б"],
    [NaN, "0 Б"],
    // Beyond the safe integers the number is taken as it is.
    [2 ** 60, "1048576 ТБ"],
    [2 ** 53 * TiB, "9007199254740992 ТБ"],
  ])("%d bytes → %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it("writes a size far beyond the safe integers out in digits", () => {
    expect(formatSize(1e308)).toMatch(/^9094947017729282\d{280} ТБ$/);
  });
});

describe("fileIcon", () => {
  it.each([
    ["photo.PNG", "", "🖼"],
    ["scan", "image/tiff", "🖼"],
    ["clip.webm", "audio/webm", "🎬"], // the video row is tested first
    ["voice.ogg", "", "🎵"],
    ["x.bin", "audio/mpeg", "🎵"],
    ["x.bin", "Audio/mpeg", "📦"], // MIME prefixes are case-sensitive
    ["pack.tar.gz", "application/gzip", "🗜"],
    ["zip", "", "🗜"], // a name without a dot is its own extension
    ["modpack.mrpack", "", "🗜"],
    ["setup.exe", "application/x-msdownload", "⚙"],
    ["REPORT.PDF", "application/pdf", "📄"],
    ["notes.md", "", "📄"],
    ["archive.", "", "📦"],
    ["data.bin", "application/octet-stream", "📦"],
    [".zip", "", "🗜"],
  ])("%s (%s) → %s", (name, mime, icon) => expect(fileIcon(name, mime)).toBe(icon));

  it("takes an absent MIME type as empty", () => {
    expect(fileIcon("a.mp4")).toBe("🎬");
    expect(fileIcon("a", null)).toBe("📦");
  });

  it("gives bare characters without a variation selector", () => {
    for (const name of ["a.png", "a.mp4", "a.mp3", "a.zip", "a.exe", "a.pdf", "a.bin"]) {
      expect(fileIcon(name)).not.toMatch(/\uFE0F/);
    }
  });
});

describe("fileGoneText", () => {
  it.each([
    [{ removed: true, expired: true }, "Удалён: отправитель удалил оригинал"],
    [{ removed: true }, "Удалён: отправитель удалил оригинал"],
    [{ expired: true }, "Удалён с сервера: прошло 30 дней"],
    [{ removed: false, expired: false }, ""],
    [{}, ""],
  ])("%o", (body, text) => expect(fileGoneText(body)).toBe(text));
});

describe("fileBody", () => {
  const message = (kind: Message["kind"], body: string): Message => ({
    id: 1,
    chat_id: 1,
    sender_id: 1,
    kind,
    body,
    created_at: 0,
    deleted: false,
    reply_to: null,
    reactions: {},
  });
  const body = { file: "f1", name: "a.pdf", size: 10, mime: "application/pdf", expires_at: 5 };

  it("parses the body of a file message", () => {
    expect(fileBody(message("file", JSON.stringify(body)))).toEqual(body);
  });

  it.each([
    ["another kind", message("image", JSON.stringify(body))],
    ["text that is not JSON", message("file", "{broken")],
    ["JSON null", message("file", "null")],
    ["a JSON number", message("file", "42")],
    ["an empty file id", message("file", JSON.stringify({ ...body, file: "" }))],
    ["no name", message("file", JSON.stringify({ file: "f1" }))],
    ["an empty name", message("file", JSON.stringify({ ...body, name: "" }))],
  ])("gives nothing for %s", (_, m) => expect(fileBody(m)).toBeNull());
});
