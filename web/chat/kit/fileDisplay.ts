// How files are named, sized and marked in message views.
import type { FileBody, ImageBody, Message } from "../../service/types";

const sizeUnits = ["КБ", "МБ", "ГБ", "ТБ"] as const;

/** 1023 Б, 1,5 КБ, 100 КБ, 2,3 МБ. */
export function formatSize(size: number): string {
  // A size from the service that is no byte count (negative, fractional, not a number) is shown as the nearest one.
  const bytes = Number.isFinite(size) ? Math.max(0, Math.round(size)) : 0;
  if (bytes < 1024) return bytes + " Б";
  let n = bytes / 1024;
  let unit = 0;
  while (n >= 1024 && unit < sizeUnits.length - 1) {
    n /= 1024;
    unit++;
  }
  // Whole numbers in digits, also those too large for String() to write without an exponent.
  const number =
    n >= 100 ? Math.round(n).toLocaleString("en-US", { useGrouping: false }) : n.toFixed(1).replace(".", ",");
  return number + " " + sizeUnits[unit];
}

interface IconRule {
  icon: string;
  mimePrefix?: string;
  extensions: readonly string[];
}

const iconRules: readonly IconRule[] = [
  { icon: "🖼", mimePrefix: "image/", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "psd"] },
  { icon: "🎬", mimePrefix: "video/", extensions: ["mp4", "mkv", "avi", "mov", "webm"] },
  { icon: "🎵", mimePrefix: "audio/", extensions: ["mp3", "wav", "flac", "ogg", "m4a", "opus"] },
  { icon: "🗜", extensions: ["zip", "rar", "7z", "tar", "gz", "xz", "zst", "jar", "mrpack"] },
  { icon: "⚙", extensions: ["exe", "msi", "apk", "bat", "cmd", "ps1"] },
  {
    icon: "📄",
    extensions: ["pdf", "doc", "docx", "txt", "rtf", "odt", "md", "xls", "xlsx", "csv", "ppt", "pptx"],
  },
];

const otherFileIcon = "📦";

/** One icon character for a file, by MIME type or extension; the first fitting rule wins. */
export function fileIcon(name: string, mime: string | null | undefined = ""): string {
  const extension = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  const type = mime ?? "";
  for (const rule of iconRules) {
    if (rule.mimePrefix !== undefined && type.startsWith(rule.mimePrefix)) return rule.icon;
    if (rule.extensions.includes(extension)) return rule.icon;
  }
  return otherFileIcon;
}

/** Why a file can no longer be had, or "" while it can. */
export function fileGoneText(body: Pick<ImageBody | FileBody, "removed" | "expired">): string {
  if (body.removed) return "Удалён: отправитель удалил оригинал";
  if (body.expired) return "Удалён с сервера: прошло 30 дней";
  return "";
}

/** The body of a file message, or null when it is not one or cannot be read. */
export function fileBody(message: Message): FileBody | null {
  if (message.kind !== "file") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(message.body);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const { file, name } = parsed as Partial<Record<keyof FileBody, unknown>>;
  if (typeof file !== "string" || file === "" || typeof name !== "string" || name === "") return null;
  return parsed as FileBody;
}
