import type { ConnectionStatus } from "../state/types";

// The connection line under the user's name in the sidebar head.

export interface ConnectionLine {
  className: string;
  text: string;
}

export function connectionLine(status: ConnectionStatus, dnd: boolean): ConnectionLine {
  switch (status) {
    case "online":
      return dnd
        ? { className: "conn online dnd", text: "не беспокоить" }
        : { className: "conn online", text: "в сети" };
    case "connecting":
      return { className: "conn connecting", text: "подключаемся…" };
    default:
      return { className: "conn offline", text: "нет связи" };
  }
}
