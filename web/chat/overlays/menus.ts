// The context menus of messages, users, chats and text fields, with their confirmations.
import type { MouseEvent as ReactMouseEvent } from "react";
import { clipboardText } from "../../bridge/clipboard";
import type { Chat, Message, User } from "../../service/types";
import { controller } from "../../state/controller/instance";
import { copyImageFile, saveImageFile } from "../../state/files/instance";
import { ComposerBus } from "../ComposerBus";
import { ask, openForwardDialog, openImage } from "./dialogs";
import { chatMenuModel, messageMenuItems, pickedReactions, userMenuModel } from "./menuModel";
import { logFailure, openMenu, type MenuEntry, type MenuItem } from "./overlayStore";
import { toggleSelect } from "./selection";

type MenuEvent = Pick<
  ReactMouseEvent | MouseEvent,
  "clientX" | "clientY" | "timeStamp" | "preventDefault" | "stopPropagation"
>;
type TextField = HTMLInputElement | HTMLTextAreaElement;

/** Inserts the text at the field's selection, keeping its undo history; the field's input event reports it. */
export function insertText(field: TextField, text: string): void {
  field.focus();
  let done = false;
  try {
    done = typeof document.execCommand === "function" && document.execCommand("insertText", false, text);
  } catch {
    done = false;
  }
  if (done) return;
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? field.value.length;
  field.setRangeText(text, start, end, "end");
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

function fieldRange(field: TextField): { start: number; end: number } | null {
  try {
    if (field.selectionStart === null || field.selectionEnd === null) return null;
    return { start: field.selectionStart, end: field.selectionEnd };
  } catch {
    return null;
  }
}

/** Puts back the selection the field had when its menu opened (the menu's button took the focus). */
function refocus(field: TextField, range: { start: number; end: number } | null): void {
  field.focus();
  if (range !== null) field.setSelectionRange(range.start, range.end);
}

function menuItem(label: string, icon: string, onClick: () => void, disabled = false): MenuItem {
  return { label, icon, disabled, onClick };
}

/** Cut, copy, paste and select all for an input field or text area. */
export function textFieldMenuItems(field: TextField): MenuEntry[] {
  const range = fieldRange(field);
  const selected = range === null ? "" : field.value.slice(range.start, range.end);
  const editable = !field.readOnly && !field.disabled;
  const secret = field instanceof HTMLInputElement && field.type === "password";
  const noCopy = selected === "" || secret;
  const items: MenuEntry[] = [];
  if (editable) {
    items.push(
      menuItem(
        "Вырезать",
        "✂️",
        () =>
          logFailure(
            clipboardText.write(selected).then(() => {
              refocus(field, range);
              insertText(field, "");
            }),
          ),
        noCopy,
      ),
    );
  }
  items.push(menuItem("Копировать", "📋", () => logFailure(clipboardText.write(selected)), noCopy));
  if (editable) {
    items.push(
      menuItem("Вставить", "📥", () =>
        logFailure(
          clipboardText.read().then((text) => {
            if (text === "") return;
            refocus(field, range);
            insertText(field, text);
          }),
        ),
      ),
    );
  }
  items.push(
    menuItem(
      "Выделить всё",
      "▭",
      () => {
        field.focus();
        field.select();
      },
      field.value === "",
    ),
  );
  return items;
}

function pageSelection(): string {
  return typeof window.getSelection === "function" ? (window.getSelection()?.toString() ?? "") : "";
}

export function confirmDeleteMessage(m: Message): void {
  void ask("Удалить сообщение?", "Оно пропадёт у всех участников чата.", "Удалить").then((yes) => {
    if (yes) logFailure(controller.api.remove(m.id));
  });
}

export function openMessageMenu(event: MenuEvent, m: Message): void {
  event.stopPropagation();
  if (m.deleted) {
    event.preventDefault();
    return;
  }
  const state = controller.store.get();
  const meId = state.me?.id ?? null;
  const items = messageMenuItems(
    m,
    { meId, savedChatId: controller.savedChatId(), pinned: controller.isPinned(m), pageSelection: pageSelection() },
    {
      reply: (msg) => ComposerBus.reply(msg),
      forward: (msg) => openForwardDialog(msg),
      forwardTo: (msg, chatId) => controller.forward(msg.id, chatId),
      openImage: (file, msg) => openImage(file, msg),
      copyImage: (file) => copyImageFile(file),
      saveImage: (file) => saveImageFile(file),
      copyText: (text) => clipboardText.write(text),
      select: (msg) => toggleSelect(msg),
      togglePin: (msg) => controller.togglePin(msg),
      edit: (msg) => ComposerBus.edit(msg),
      remove: (msg) => confirmDeleteMessage(msg),
    },
  );
  openMenu(event, items, {
    picked: pickedReactions(m, meId),
    onPick: (emoji) => logFailure(controller.react(m, emoji)),
  });
}

function peopleContext() {
  const state = controller.store.get();
  return { meId: state.me?.id ?? null, inCall: state.call !== null };
}

async function callUser(userId: number): Promise<void> {
  await controller.openDirect(userId);
  const chatId = controller.store.get().currentChat;
  if (chatId !== null) await controller.calls.startDirect(chatId);
}

export function userMenuItems(user: User | null | undefined): MenuEntry[] {
  return userMenuModel(user, peopleContext(), {
    write: (id) => controller.openDirect(id),
    call: (id) => callUser(id),
    copyText: (text) => clipboardText.write(text),
  });
}

export function openUserMenu(event: MenuEvent, user: User | null | undefined): void {
  event.stopPropagation();
  const items = userMenuItems(user);
  if (items.length === 0) {
    event.preventDefault();
    return;
  }
  openMenu(event, items);
}

export function confirmLeaveChat(chat: Chat): void {
  void ask("Выйти из группы?", "«" + chat.title + "»: вернуть тебя сможет любой участник.", "Выйти").then((yes) => {
    if (yes) logFailure(controller.leaveChat(chat.id));
  });
}

export function confirmDeleteGroup(chat: Chat): void {
  const text = "«" + chat.title + "» пропадёт у всех участников вместе со всей перепиской. Это нельзя отменить.";
  void ask("Удалить группу?", text, "Удалить группу").then((yes) => {
    if (yes) logFailure(controller.deleteGroup(chat.id));
  });
}

export function openChatMenu(event: MenuEvent, chat: Chat): void {
  event.stopPropagation();
  const items = chatMenuModel(chat, peopleContext(), {
    open: (id) => controller.openChat(id),
    call: (id) => controller.calls.startDirect(id),
    joinVoice: (id) => controller.calls.joinGroup(id),
    markRead: (id) => controller.markChatRead(id),
    leave: (c) => confirmLeaveChat(c),
    deleteGroup: (c) => confirmDeleteGroup(c),
  });
  openMenu(event, items);
}
