// The chat header's peer and subtitle.
import type { Chat, User } from "../service/types";
import { displayName } from "../state/controller/display";
import type { IdMap } from "../state/types";

/** Which of the three Russian count forms fits n: singular, few (2–4) or many. */
export function pluralForm(n: number): "one" | "few" | "many" {
  const n10 = n % 10;
  const n100 = n % 100;
  if (n10 === 1 && n100 !== 11) return "one";
  if (n10 >= 2 && n10 <= 4 && (n100 < 12 || n100 > 14)) return "few";
  return "many";
}

/** "21 участник", "3 участника", "12 участников". */
export function membersText(n: number): string {
  const suffix = { one: "", few: "а", many: "ов" }[pluralForm(n)];
  return n + " участник" + suffix;
}

/** The other member of a direct chat, when the client knows that user. */
export function chatPeer(chat: Chat, meId: number | null | undefined, users: IdMap<User>): User | undefined {
  if (chat.kind !== "direct") return undefined;
  const other = (chat.members ?? []).find((id) => id !== meId);
  return other === undefined ? undefined : users[other];
}

/** The names of those typing, ascending by user id, and the verb after them; null when nobody types. */
export function typingParts(
  typing: IdMap<number> | null | undefined,
  users: IdMap<User>,
): { names: string[]; verb: string } | null {
  if (!typing) return null;
  const ids = Object.keys(typing)
    .map(Number)
    .filter((id) => Number.isFinite(id))
    .sort((a, b) => a - b);
  if (ids.length === 0) return null;
  return { names: ids.map((id) => displayName(users[id])), verb: " печата" + (ids.length === 1 ? "ет" : "ют") + "…" };
}

/** "Алиса печатает…", "Алиса, Боб печатают…"; "" when nobody types. Names ascend by user id. */
export function typingText(typing: IdMap<number> | null | undefined, users: IdMap<User>): string {
  const parts = typingParts(typing, users);
  return parts ? parts.names.join(", ") + parts.verb : "";
}

export interface Subtitle {
  text: string;
  typing: boolean;
}

export const SAVED_SUBTITLE = "только для тебя: заметки, картинки и пересланное";

export function chatSubtitle(
  chat: Chat,
  meId: number | null | undefined,
  users: IdMap<User>,
  typing: IdMap<number> | null | undefined,
): Subtitle {
  const typed = typingText(typing, users);
  if (typed !== "") return { text: typed, typing: true };
  if (chat.kind === "saved") return { text: SAVED_SUBTITLE, typing: false };
  if (chat.kind === "direct") {
    const peer = chatPeer(chat, meId, users);
    if (!peer || !peer.online) return { text: "не в сети", typing: false };
    return { text: peer.status === "dnd" ? "не беспокоить" : "в сети", typing: false };
  }
  return { text: membersText((chat.members ?? []).length), typing: false };
}
