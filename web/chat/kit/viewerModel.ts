// Plain rules of the picture viewer, in a window of its own or over the main window.

/** The menu's width and height allowance: it never opens closer to the right or bottom edge. */
export const MENU_ROOM_X = 230;
export const MENU_ROOM_Y = 100;

export function menuPosition(x: number, y: number, width: number, height: number): { x: number; y: number } {
  return { x: Math.min(x, width - MENU_ROOM_X), y: Math.min(y, height - MENU_ROOM_Y) };
}

const whenFormat = new Intl.DateTimeFormat("ru-RU", {
  day: "numeric",
  month: "long",
  hour: "2-digit",
  minute: "2-digit",
});

/** The bar's time after the sender: day, month and clock time of the message; "" for no date. */
export function viewerStamp(when: number): string {
  const date = new Date(Number(when));
  return Number.isNaN(date.getTime()) ? "" : whenFormat.format(date);
}

export function saveName(fileId: string): string {
  return "vyntra-" + fileId;
}

export function failureNote(error: unknown): string {
  return "Не получилось: " + errorMessage(error);
}

function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
