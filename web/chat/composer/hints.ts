// Mention hints: which members the composer offers while the user types "@…", and what choosing one does.
import type { Chat, User } from "../../service/types";
import type { IdMap } from "../../state/types";

/**
 * Matched against the text from the start of the field up to the caret: an "@" at the start or after
 * a character that is not a letter, digit or underscore, then up to 32 name characters. Group 2 is
 * the query. (Not the pattern that finds mentions for notifications.)
 */
export const mentionHintPattern = /(^|[^\p{L}\p{N}_])@([\p{L}\p{N}_.-]{0,32})$/u;

export const MAX_HINTS = 6;

/** The query typed after the "@" before the caret, as typed; null when the caret is not in a mention. */
export function hintQuery(text: string, caret: number): string | null {
  const match = mentionHintPattern.exec(text.slice(0, caret));
  return match ? match[2] : null;
}

/**
 * The members offered for the query: the chat's members in stored order without the user, known
 * users only, whose nick or name starts with the query (case-insensitive); at most six.
 */
export function mentionHints(
  chat: Pick<Chat, "members">,
  meId: number | null,
  users: IdMap<User>,
  query: string,
): User[] {
  const q = query.toLowerCase();
  const out: User[] = [];
  for (const id of chat.members ?? []) {
    if (id === meId) continue;
    const user = users[id];
    if (!user) continue;
    const nick = String(user.nick ?? "").toLowerCase();
    const name = String(user.name ?? "").toLowerCase();
    if (!nick.startsWith(q) && !name.startsWith(q)) continue;
    out.push(user);
    if (out.length === MAX_HINTS) break;
  }
  return out;
}

/** The highlighted hint's index after moving by `step` (+1 down, -1 up), wrapping at the ends. */
export function moveHint(index: number, step: 1 | -1, count: number): number {
  if (count <= 0) return 0;
  return (index + (step === 1 ? 1 : count - 1)) % count;
}

/** Replaces "@" + query before the caret by "@nick " and puts the caret after the space. */
export function applyHint(text: string, caret: number, query: string, nick: string): { text: string; caret: number } {
  const at = caret - query.length - 1;
  return {
    text: text.slice(0, at) + "@" + nick + " " + text.slice(caret),
    caret: at + nick.length + 2,
  };
}
