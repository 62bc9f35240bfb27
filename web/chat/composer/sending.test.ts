import { describe, expect, it } from "vitest";
import type { Message } from "../../service/types";
import type { ComposerMode } from "../ComposerBus";
import { canSend, fieldKeyAction, lastOwnText, planSend, type FieldState, type KeyAction } from "./sending";

function message(id: number, over: Partial<Message> = {}): Message {
  return {
    id,
    chat_id: 1,
    sender_id: 1,
    kind: "text",
    body: "b" + id,
    created_at: id,
    deleted: false,
    reply_to: null,
    reactions: {},
    ...over,
  };
}

const reply: ComposerMode = { kind: "reply", m: message(7) };
const edit: ComposerMode = { kind: "edit", m: message(9) };

describe("what a send does", () => {
  it.each<[string, string, boolean, ComposerMode | null, ReturnType<typeof planSend>]>([
    ["text", "  hi  ", false, null, { kind: "send", text: "hi", replyTo: null }],
    ["a reply", "hi", false, reply, { kind: "send", text: "hi", replyTo: 7 }],
    ["an edit", " new ", false, edit, { kind: "edit", messageId: 9, text: "new" }],
    ["attachments with text", " cap ", true, null, { kind: "upload", text: "cap", replyTo: null }],
    ["attachments alone", "   ", true, null, { kind: "upload", text: "", replyTo: null }],
    ["attachments as a reply", "", true, reply, { kind: "upload", text: "", replyTo: 7 }],
    ["an edit with attachments staged", "new", true, edit, { kind: "edit", messageId: 9, text: "new" }],
    ["an empty edit", "  ", false, edit, { kind: "none" }],
    ["an empty edit with attachments staged", "", true, edit, { kind: "none" }],
    ["nothing", " \n ", false, null, { kind: "none" }],
    ["an empty reply", "", false, reply, { kind: "none" }],
  ])("%s", (_what, text, staged, mode, plan) => {
    expect(planSend(text, staged, mode)).toEqual(plan);
  });

  it("enables the send button for text or attachments", () => {
    expect([canSend(" ", false), canSend(" x", false), canSend("", true)]).toEqual([false, true, true]);
  });
});

describe("the message to edit with ArrowUp", () => {
  it("is the newest own text that is not deleted", () => {
    const list = [
      message(1),
      message(2, { sender_id: 2 }),
      message(3, { kind: "image" }),
      message(4, { deleted: true }),
      message(5, { sender_id: 3 }),
    ];
    expect(lastOwnText(list, 1)?.id).toBe(1);
    expect(lastOwnText(list.slice(1), 1)).toBeNull();
    expect(lastOwnText(undefined, 1)).toBeNull();
    expect(lastOwnText(list, null)).toBeNull();
  });
});

describe("keys in the field", () => {
  const plain: FieldState = { hintsShown: false, text: "hi", hasMode: false, hasStaged: false };
  const hints: FieldState = { ...plain, hintsShown: true };
  const empty: FieldState = { ...plain, text: "" };

  it.each<[string, string, boolean, FieldState, KeyAction]>([
    ["Enter sends", "Enter", false, plain, "send"],
    ["Shift+Enter is a new line", "Enter", true, plain, "none"],
    ["Enter chooses a shown hint", "Enter", false, hints, "hintChoose"],
    ["Tab chooses a shown hint", "Tab", false, hints, "hintChoose"],
    ["Tab without hints is left to the page", "Tab", false, plain, "none"],
    ["ArrowDown moves through hints", "ArrowDown", false, hints, "hintNext"],
    ["ArrowUp moves through hints first", "ArrowUp", false, { ...hints, text: "" }, "hintPrev"],
    ["Escape hides hints first", "Escape", false, { ...hints, hasMode: true }, "hintDismiss"],
    ["ArrowUp on an empty field edits", "ArrowUp", false, empty, "editLast"],
    ["ArrowUp on spaces does not", "ArrowUp", false, { ...plain, text: "  " }, "none"],
    ["ArrowUp with a mode does not", "ArrowUp", false, { ...empty, hasMode: true }, "none"],
    ["ArrowUp with attachments does not", "ArrowUp", false, { ...empty, hasStaged: true }, "none"],
    ["Escape leaves a mode", "Escape", false, { ...plain, hasMode: true }, "leaveMode"],
    ["Escape without a mode does nothing", "Escape", false, plain, "none"],
  ])("%s", (_what, key, shiftKey, state, action) => {
    expect(fieldKeyAction({ key, shiftKey, composing: false }, state)).toBe(action);
  });

  it("leaves every key to an open input-method composition", () => {
    for (const key of ["Enter", "Tab", "ArrowUp", "Escape"]) {
      expect(fieldKeyAction({ key, shiftKey: false, composing: true }, { ...hints, hasMode: true })).toBe("none");
    }
  });
});
