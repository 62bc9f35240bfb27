// Rules of the new-chat and group dialogs that need no React.
import type { Chat, User } from "../service/types";
import { displayName } from "../state/controller/display";

export const GROUP_TITLE_MAX = 64;

type Users = Readonly<Record<number, User>>;

const russian = new Intl.Collator("ru");

/** Everyone the store knows except the user, by display name in Russian order. */
export function newChatUsers(users: Users, meId: number | null | undefined): User[] {
  return Object.values(users)
    .filter((u) => u.id !== meId)
    .sort((a, b) => russian.compare(displayName(a), displayName(b)));
}

/** Ticking appends the id (so the order is the ticking order); unticking removes it. */
export function toggleSelected(selected: readonly number[], id: number, on: boolean): number[] {
  const without = selected.filter((x) => x !== id);
  return on ? [...without, id] : without;
}

export function canCreateGroup(title: string): boolean {
  return title.trim() !== "";
}

/** "Сохранить" of a group title: not blank and not exactly the current title. */
export function canRenameGroup(field: string, title: string): boolean {
  return field.trim() !== "" && field !== title;
}

export interface MemberRow {
  id: number;
  user: User | null;
  name: string;
  owner: boolean;
  /** Shows "Убрать": the user owns the group and the row is another member's. */
  removable: boolean;
}

/** One row per member, in the group's order. */
export function memberRows(chat: Chat, users: Users, me: User | null): MemberRow[] {
  const iOwn = me !== null && chat.owner === me.id;
  return chat.members.map((id) => {
    const user = users[id] ?? (me !== null && me.id === id ? me : null);
    return { id, user, name: displayName(user), owner: id === chat.owner, removable: iOwn && id !== me.id };
  });
}

/** Known users who are not members, in the store's order of users (ascending id). */
export function addableUsers(chat: Chat, users: Users): User[] {
  const members = new Set(chat.members);
  return Object.values(users)
    .filter((u) => !members.has(u.id))
    .sort((a, b) => a.id - b.id);
}

/**
 * Runs actions so that a repeated click on the same action is ignored while its request runs
 * (the dialogs keep their buttons enabled during requests). Resolves false for an ignored click;
 * a failure of the action reaches the caller.
 */
export function oneAtATime(): (key: string, action: () => Promise<unknown>) => Promise<boolean> {
  const running = new Set<string>();
  return async (key, action) => {
    if (running.has(key)) return false;
    running.add(key);
    try {
      await action();
      return true;
    } finally {
      running.delete(key);
    }
  };
}
