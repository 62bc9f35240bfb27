// Display helpers: names, chat titles, message texts and one-line previews.
// Plain functions over the store's current state (the last argument, the page's store by default).
// Everything they return is plain text: views put it into text nodes, never into markup.
import { developmentPort, settings } from "../../settings";
import type { CallBody, Chat, FileBody, GifBody, ImageBody, Message, SystemBody, User } from "../../service/types";
import { appStore } from "../store";
import type { AppState } from "../types";

/** Shown for a user the client does not know. */
export const SOMEONE = "Кто-то";
/** The title of the chat of kind "saved". */
export const SAVED_CHAT_TITLE = "Избранное";

/** The mention pattern (global, Unicode); group 2 is the nick with its trailing marks. */
export const MENTION_PATTERN = /(^|[^\p{L}\p{N}_])@([\p{L}\p{N}_.-]{2,32})/gu;

function parseBody<T>(message: Message): T | null {
  try {
    const value: unknown = JSON.parse(message.body);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as T) : null;
  } catch {
    return null;
  }
}

/** The user's `name` when not empty, else its `nick`; "Кто-то" when no user is given. */
export function displayName(user: User | null | undefined): string {
  if (!user) return SOMEONE;
  return typeof user.name === "string" && user.name !== "" ? user.name : String(user.nick ?? "");
}

/** A group's title, "Избранное" for the saved chat, else the other member's display name. */
export function chatTitle(chat: Chat, meId: number | null | undefined, state: AppState = appStore.get()): string {
  if (chat.kind === "group") return chat.title;
  if (chat.kind === "saved") return SAVED_CHAT_TITLE;
  const other = (chat.members ?? []).find((id) => id !== meId);
  return other === undefined ? SOMEONE : displayName(state.users[other]);
}

/** A text message's body, an image's caption; an empty text for anything else. */
export function messageText(message: Message): string {
  if (message.kind === "text") return message.body;
  if (message.kind === "image") {
    const body = parseBody<ImageBody>(message);
    return body && typeof body.caption === "string" ? body.caption : "";
  }
  return "";
}

/** The sentence of a system message in two parts: the member's name (null when none leads) and the rest. */
export function systemParts(message: Message, state: AppState = appStore.get()): { name: string | null; rest: string } {
  const body = parseBody<SystemBody>(message);
  const userId = body?.user_id;
  if (body && typeof userId === "number") {
    const name = displayName(state.users[userId] ?? (state.me?.id === userId ? state.me : undefined));
    switch (body.event) {
      case "joined":
        return state.me !== null && state.me.id === userId
          ? { name: null, rest: "Тебя добавили в группу" }
          : { name, rest: " теперь в группе" };
      case "left":
        return { name, rest: " покидает группу" };
      case "removed":
        return { name, rest: " больше не в группе" };
    }
  }
  return { name: null, rest: "Изменения в группе" };
}

/** The sentence shown for a system message. */
export function systemText(message: Message, state: AppState = appStore.get()): string {
  const { name, rest } = systemParts(message, state);
  return (name ?? "") + rest;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

let gifUrlPattern: RegExp | null = null;
let gifUrlKey = "";

/**
 * `https://` + the provider's domain or a subdomain of it + `/`; in a development build also with
 * the dev service's port, where the dev service serves the provider's pictures.
 */
function gifUrlMatcher(domain: string, port: string | null): RegExp {
  const key = domain + " " + (port ?? "");
  if (gifUrlPattern === null || gifUrlKey !== key) {
    gifUrlKey = key;
    const portPart = port === null ? "" : "(:" + escapeRegExp(port) + ")?";
    gifUrlPattern = new RegExp("^https://([a-z0-9-]+\\.)*" + escapeRegExp(domain.toLowerCase()) + portPart + "/");
  }
  return gifUrlPattern;
}

/** The parsed GIF body when it points to the GIF provider and has a size; else null. */
export function gifBody(
  message: Message,
  domain: string = settings.gifDomain,
  port: string | null = developmentPort(),
): GifBody | null {
  const body = parseBody<GifBody>(message);
  if (!body || typeof body.url !== "string") return null;
  if (!gifUrlMatcher(domain, port).test(body.url)) return null;
  if (!(typeof body.w === "number" && body.w > 0 && typeof body.h === "number" && body.h > 0)) return null;
  return body;
}

/** The one-line preview of the sidebar, the pin bar, reply quotes and notifications. */
export function previewText(message: Message | null | undefined, state: AppState = appStore.get()): string {
  if (!message) return "";
  switch (message.kind) {
    case "system":
      return systemText(message, state);
    case "gif":
      return "GIF";
    case "file": {
      const body = parseBody<FileBody>(message);
      return body && typeof body.name === "string" ? "📎 " + body.name : "📎 Файл";
    }
    case "image": {
      const caption = messageText(message);
      return caption !== "" ? "🖼 " + caption : "🖼 Фото";
    }
    case "call": {
      const body = parseBody<CallBody>(message);
      if (!body) return "Звонок";
      if (body.result === "completed") return "Звонок";
      if (body.result === "missed") return "Пропущенный звонок";
      return "Звонок отменён";
    }
    default:
      return message.body;
  }
}

/** The nicks mentioned in the text, lower case, trailing dots and hyphens removed, in order. */
export function mentionedNicks(text: string): string[] {
  const out: string[] = [];
  if (text.indexOf("@") < 0) return out;
  for (const match of text.matchAll(MENTION_PATTERN)) {
    out.push(match[2].toLowerCase().replace(/[.-]+$/, ""));
  }
  return out;
}
