// Texts and rules of the pin bar, the selection bar and the uploads panel.
import type { Message } from "../../service/types";
import type { UploadItem } from "../../state/files/uploads";
import { errorText } from "../kit/errorText";
import { formatSize } from "../kit/fileDisplay";
import { isForwardable } from "./selection";

/** The bold line of the pin bar: position and count only when there are several pins. */
export function pinHeading(index: number, count: number, senderName: string): string {
  const position = count > 1 ? " · " + (index + 1) + " из " + count : "";
  return "Закреплено" + position + " · " + senderName;
}

export interface SelectionSummary {
  /** The selected messages that are loaded, in list order. */
  selected: Message[];
  forwardable: Message[];
  /** Selected messages of other senders. */
  foreign: number;
}

/** The selected messages still loaded, oldest first, looked up by id in the chat's history. */
export function selectionSummary(
  messages: { get(id: number): Message | undefined },
  ids: readonly number[],
  meId: number | null,
): SelectionSummary {
  const selected: Message[] = [];
  for (const id of Array.from(new Set(ids)).sort((a, b) => a - b)) {
    const m = messages.get(id);
    if (m) selected.push(m);
  }
  return {
    selected,
    forwardable: selected.filter(isForwardable),
    foreign: selected.filter((m) => m.sender_id !== meId).length,
  };
}

export function forwardLabel(forwardable: number, selected: number): string {
  return "↪ Переслать" + (forwardable > 0 && forwardable < selected ? " (" + forwardable + ")" : "");
}

/** Deletes one after another in the given order; the number of failures. */
export async function removeAll(ms: readonly Message[], remove: (id: number) => Promise<unknown>): Promise<number> {
  let failed = 0;
  for (const m of ms) {
    try {
      await remove(m.id);
    } catch {
      failed++;
    }
  }
  return failed;
}

export function sentShare(item: Pick<UploadItem, "sent" | "size">): number {
  return item.size > 0 ? Math.min(100, (item.sent / item.size) * 100) : 0;
}

/** The state line of an upload that has not failed ("failed" shows the error instead). */
export function uploadStateText(item: UploadItem): string {
  switch (item.state) {
    case "failed":
      return "Не отправилось: " + errorText(item.error);
    case "waiting":
      return formatSize(item.size) + " · в очереди";
    case "sending":
      return item.kind === "file"
        ? formatSize(item.sent) + " из " + formatSize(item.size) + " · " + Math.floor(sentShare(item)) + "%"
        : "Отправка…";
  }
}
