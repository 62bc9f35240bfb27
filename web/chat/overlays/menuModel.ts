// The items of the message, user and chat menus, from the record and what the page knows when the
// menu opens. The actions are passed in; a promise an action returns has its failure logged.
import type { Chat, Message, User } from "../../service/types";
import { messageText } from "../../state/controller/display";
import { imageBody } from "../../state/files/images";
import { runAction, type MenuEntry, type MenuItem } from "./overlayStore";
import { isForwardable, isGoneMedia, isSelectable } from "./selection";

type Result = unknown;

function item(label: string, icon: string, action: () => Result, extra: Partial<MenuItem> = {}): MenuItem {
  return { label, icon, ...extra, onClick: () => runAction(action) };
}

export interface MessageMenuContext {
  meId: number | null;
  savedChatId: number | null;
  pinned: boolean;
  /** The page's text selection at the moment the menu opened ("" for none). */
  pageSelection: string;
}

export interface MessageMenuActions {
  reply(m: Message): Result;
  forward(m: Message): Result;
  forwardTo(m: Message, chatId: number): Result;
  openImage(file: string, m: Message): Result;
  copyImage(file: string): Result;
  saveImage(file: string): Result;
  copyText(text: string): Result;
  select(m: Message): Result;
  togglePin(m: Message): Result;
  edit(m: Message): Result;
  remove(m: Message): Result;
}

export function messageMenuItems(m: Message, ctx: MessageMenuContext, act: MessageMenuActions): MenuEntry[] {
  if (m.deleted) return [];
  const own = ctx.meId !== null && m.sender_id === ctx.meId;
  const img = imageBody(m);
  const text = messageText(m);
  const forwardable = isForwardable(m);
  const items: MenuEntry[] = [];

  if (m.kind !== "call") items.push(item("Ответить", "↩", () => act.reply(m)));
  if (forwardable) items.push(item("Переслать", "↪", () => act.forward(m)));
  const saved = ctx.savedChatId;
  if (forwardable && saved !== null && m.chat_id !== saved) {
    items.push(item("В избранное", "🔖", () => act.forwardTo(m, saved)));
  }
  if (img !== null && !isGoneMedia(m)) {
    const file = img.file;
    items.push(item("Открыть", "🖼", () => act.openImage(file, m)));
    items.push(item("Копировать картинку", "📋", () => act.copyImage(file)));
    items.push(item("Сохранить картинку как…", "💾", () => act.saveImage(file)));
  }
  if (text !== "") {
    const selected = ctx.pageSelection;
    const label = selected !== "" ? "Копировать выделенное" : img !== null ? "Копировать подпись" : "Копировать текст";
    items.push(item(label, "📋", () => act.copyText(selected !== "" ? selected : text)));
  }
  if (isSelectable(m)) items.push(item("Выбрать", "☑", () => act.select(m)));
  items.push(item(ctx.pinned ? "Открепить" : "Закрепить", "📌", () => act.togglePin(m)));
  if (own && m.kind === "text") items.push(item("Изменить", "✎", () => act.edit(m)));
  if (own && m.kind !== "call") {
    items.push("sep");
    items.push(item("Удалить", "🗑", () => act.remove(m), { danger: true }));
  }
  return items;
}

/** The emoji of the message's reactions that hold the user. */
export function pickedReactions(m: Message, meId: number | null): string[] {
  if (meId === null || !m.reactions) return [];
  return Object.keys(m.reactions).filter((emoji) => m.reactions[emoji]?.includes(meId));
}

export interface PeopleMenuContext {
  meId: number | null;
  /** A call is active. */
  inCall: boolean;
}

export interface UserMenuActions {
  write(userId: number): Result;
  call(userId: number): Result;
  copyText(text: string): Result;
}

export function userMenuModel(
  user: User | null | undefined,
  ctx: PeopleMenuContext,
  act: UserMenuActions,
): MenuEntry[] {
  if (!user || user.id === ctx.meId) return [];
  const nick = "@" + user.nick;
  return [
    item("Написать", "💬", () => act.write(user.id)),
    item("Позвонить", "📞", () => act.call(user.id), { disabled: ctx.inCall }),
    item("Скопировать ник " + nick, "📋", () => act.copyText(nick)),
  ];
}

export interface ChatMenuActions {
  open(chatId: number): Result;
  call(chatId: number): Result;
  joinVoice(chatId: number): Result;
  markRead(chatId: number): Result;
  leave(chat: Chat): Result;
  deleteGroup(chat: Chat): Result;
}

export function chatMenuModel(chat: Chat, ctx: PeopleMenuContext, act: ChatMenuActions): MenuEntry[] {
  const group = chat.kind === "group";
  const items: MenuEntry[] = [item("Открыть", "💬", () => act.open(chat.id))];
  if (chat.kind === "direct") items.push(item("Позвонить", "📞", () => act.call(chat.id), { disabled: ctx.inCall }));
  if (group) items.push(item("Войти в голосовую", "🔊", () => act.joinVoice(chat.id), { disabled: ctx.inCall }));
  if (chat.unread > 0) items.push(item("Отметить прочитанным", "✓", () => act.markRead(chat.id)));
  if (group) {
    items.push("sep");
    items.push(item("Выйти из группы", "🚪", () => act.leave(chat), { danger: true }));
    if (ctx.meId !== null && chat.owner === ctx.meId) {
      items.push(item("Удалить группу", "🗑", () => act.deleteGroup(chat), { danger: true }));
    }
  }
  return items;
}
