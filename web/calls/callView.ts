// What the call views show, as plain functions of the store's values.
import type { Chat, User } from "../service/types";
import { chatTitle, displayName } from "../state/controller/display";
import type { AppState, CallState, ConnectionQuality, Participant } from "../state/types";
import { formatDuration } from "../chat/kit/time";

export const qualityLabels: Record<ConnectionQuality, string> = {
  excellent: "отличная",
  good: "хорошая",
  poor: "плохая",
  lost: "пропала",
  unknown: "",
};

/** How many of the three bars are lit. */
export function litBars(quality: ConnectionQuality): number {
  return { excellent: 3, good: 2, poor: 1, lost: 0, unknown: 0 }[quality];
}

export function qualityTitle(quality: ConnectionQuality): string {
  return "Связь: " + qualityLabels[quality];
}

export function mutedTitle(p: Participant): string | null {
  if (p.deaf) return "Звук выключен";
  if (p.muted) return "Микрофон выключен";
  return null;
}

export function callTitle(call: CallState, chats: AppState["chats"], meId: number | null, state?: AppState): string {
  const chat: Chat | undefined = chats[call.chatId];
  const title = chat ? chatTitle(chat, meId, state) : "Звонок";
  return call.kind === "group" ? "🔊 " + title : title;
}

export function callStatus(call: CallState, now: number): string {
  if (call.error) return call.error;
  switch (call.phase) {
    case "outgoing":
      return "Вызываем…";
    case "connecting":
      return "Соединяем…";
    case "reconnecting":
      return "Связь прервалась, переподключаемся…";
    case "active":
      return call.startedAt !== null ? formatDuration(now - call.startedAt) : "";
  }
}

/** Title of a participant's button in the call bar. */
export function speakerTitle(user: User | null | undefined, p: Participant, own: boolean): string {
  let title = displayName(user);
  if (!own) title += " — громкость";
  if (p.quality !== "unknown") title += "\n" + qualityTitle(p.quality);
  return title;
}

/** Title of a member in the voice-room panel; the quality only for participants of the user's call. */
export function memberTitle(user: User | null | undefined, p: Participant | undefined): string {
  let title = displayName(user);
  if (p && p.quality !== "unknown") title += "\n" + qualityTitle(p.quality);
  return title;
}

export const POPUP_WIDTH = 240;

/** Centred under the point, kept 8 px inside the window. */
export function popupPosition(x: number, y: number, windowWidth: number): { left: number; top: number } {
  return { left: Math.max(8, Math.min(x - POPUP_WIDTH / 2, windowWidth - POPUP_WIDTH - 8)), top: y + 8 };
}

/** Ctrl+D toggles the microphone, Ctrl+Shift+D the sound. */
export function callShortcut(event: { ctrlKey: boolean; shiftKey: boolean; key: string }): "mute" | "deaf" | null {
  if (!event.ctrlKey || event.key.toLowerCase() !== "d") return null;
  return event.shiftKey ? "deaf" : "mute";
}
