// What an avatar tile shows when it has no photo: initials on a colour picked from the user or the label.
import type { User } from "../../service/types";

export const avatarColors = [
  "#2F6B4F",
  "#B5652B",
  "#5B5FA8",
  "#A8445B",
  "#2F7A8C",
  "#7A6A2F",
  "#6B3F8C",
  "#3F7A3A",
] as const;

/** The user's name, else the nick; without a user the title, or "?" when no title is given. */
export function avatarLabel(user: User | null | undefined, title: string | undefined): string {
  if (user) return user.name || user.nick;
  return title ?? "?";
}

// Control characters and the ones that draw nothing (direction marks and overrides, zero-width
// spaces and joiners, variation selectors): a name may start with them, and a tile showing one looks blank.
const invisible = /^[\p{Cc}\p{Default_Ignorable_Code_Point}]+/u;

/**
 * The first visible code point of each of the first two words, upper-cased; "" for a label
 * without words. A word of invisible characters only is no word.
 */
export function avatarInitials(label: string): string {
  return label
    .split(/\s+/)
    .map((word) => word.replace(invisible, ""))
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => String.fromCodePoint(word.codePointAt(0) ?? 0).toUpperCase())
    .join("");
}

/** By the user's id when there is one, else by the label's length in UTF-16 units. */
export function avatarColor(user: User | null | undefined, label: string): string {
  const k = user && typeof user.id === "number" && Number.isFinite(user.id) ? user.id : label.length;
  const n = avatarColors.length;
  return avatarColors[((Math.trunc(k) % n) + n) % n];
}

export interface PresenceLook {
  className: string;
  tooltip: string;
}

/** The presence dot of an online or offline user; do-not-disturb shows only while online. */
export function presenceLook(online: boolean, status: string | undefined): PresenceLook {
  if (!online) return { className: "presence", tooltip: "Не в сети" };
  if (status === "dnd") return { className: "presence dnd", tooltip: "Не беспокоить" };
  return { className: "presence on", tooltip: "В сети" };
}
