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

export interface ActionGuard {
  /**
   * Runs the action unless one under the same key still runs, or an action that ends the dialog
   * has already succeeded. Resolves true when the action ran and succeeded, false when the call was
   * ignored; a failure of the action reaches the caller and frees the key.
   */
  run(key: string, action: () => Promise<unknown>, endsDialog?: boolean): Promise<boolean>;
}

/**
 * Keeps repeated clicks from repeating a request (the dialogs leave their buttons enabled while
 * requests run). After a success that ends the dialog nothing more runs, so a click that lands
 * before the dialog is gone cannot start a second request either.
 */
export function actionGuard(): ActionGuard {
  const running = new Set<string>();
  let ended = false;
  return {
    async run(key, action, endsDialog = false) {
      if (ended || running.has(key)) return false;
      running.add(key);
      try {
        await action();
        if (endsDialog) ended = true;
        return true;
      } finally {
        running.delete(key);
      }
    },
  };
}
