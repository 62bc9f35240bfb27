// The line of a call record.
import type { CallBody, Message } from "../service/types";
import { formatDuration } from "./kit/time";

function callBody(message: Message): Partial<CallBody> | null {
  try {
    const value: unknown = JSON.parse(message.body);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** What a call record says, for the member who sent it (`mine`) or another member. */
export function callRecordText(message: Message, mine: boolean): string {
  const body = callBody(message);
  if (!body) return "Звонок";
  switch (body.result) {
    case "completed": {
      const duration = typeof body.duration_ms === "number" ? body.duration_ms : 0;
      return (mine ? "Исходящий" : "Входящий") + " звонок · " + formatDuration(duration);
    }
    case "missed":
      return mine ? "Без ответа" : "Пропущенный звонок";
    case "declined":
      return mine ? "Звонок отклонён" : "Отклонённый звонок";
    case "cancelled":
      return mine ? "Звонок отменён" : "Пропущенный звонок";
    default:
      return "Звонок прервался";
  }
}
