// What Enter and the send button do with the field, the staged attachments and the mode, and what
// each key in the message field means.
import type { Message } from "../../service/types";
import type { ComposerMode } from "../ComposerBus";

export const MAX_TEXT_LENGTH = 4000;
export const MAX_FIELD_HEIGHT = 200;

export type SendPlan =
  /** Hand the staged attachments to the upload queue with the text (which may be empty). */
  | { kind: "upload"; text: string; replyTo: number | null }
  | { kind: "edit"; messageId: number; text: string }
  | { kind: "send"; text: string; replyTo: number | null }
  | { kind: "none" };

/**
 * Attachments go out whenever something is staged and no message is being edited; otherwise a
 * non-empty text is sent or saved as the edit. An empty edit never deletes, and attachments staged
 * before an edit stay staged while it is sent.
 */
export function planSend(text: string, hasStaged: boolean, mode: ComposerMode | null): SendPlan {
  const t = text.trim();
  const replyTo = mode?.kind === "reply" ? mode.m.id : null;
  if (hasStaged && mode?.kind !== "edit") return { kind: "upload", text: t, replyTo };
  if (t === "") return { kind: "none" };
  if (mode?.kind === "edit") return { kind: "edit", messageId: mode.m.id, text: t };
  return { kind: "send", text: t, replyTo };
}

/** Whether the send button can be pressed. */
export function canSend(text: string, hasStaged: boolean): boolean {
  return text.trim() !== "" || hasStaged;
}

/** The newest loaded message of the user's own that can be edited: a text that is not deleted. */
export function lastOwnText(
  list: { readonly length: number; at(index: number): Message | undefined } | undefined,
  meId: number | null,
): Message | null {
  if (!list || meId === null) return null;
  for (let i = list.length - 1; i >= 0; i--) {
    const m = list.at(i) as Message;
    if (m.sender_id === meId && m.kind === "text" && !m.deleted) return m;
  }
  return null;
}

export interface FieldKey {
  key: string;
  shiftKey: boolean;
  /** An input-method composition is open: its keys belong to the input method. */
  composing: boolean;
}

export interface FieldState {
  hintsShown: boolean;
  text: string;
  hasMode: boolean;
  hasStaged: boolean;
}

export type KeyAction =
  | "hintNext"
  | "hintPrev"
  | "hintChoose"
  | "hintDismiss"
  | "editLast"
  | "send"
  | "leaveMode"
  /** Left to the field. */
  | "none";

/** The meaning of a key pressed in the message field, tested in this order. */
export function fieldKeyAction(key: FieldKey, state: FieldState): KeyAction {
  if (key.composing) return "none";
  if (state.hintsShown) {
    switch (key.key) {
      case "ArrowDown":
        return "hintNext";
      case "ArrowUp":
        return "hintPrev";
      case "Enter":
      case "Tab":
        return "hintChoose";
      case "Escape":
        return "hintDismiss";
    }
  }
  if (key.key === "ArrowUp" && state.text === "" && !state.hasMode && !state.hasStaged) return "editLast";
  if (key.key === "Enter" && !key.shiftKey) return "send";
  if (key.key === "Escape" && state.hasMode) return "leaveMode";
  return "none";
}
