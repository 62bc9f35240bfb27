// The user's recently used emoji, most recent first, shared by every window of the page's storage.

export const EMOJI_RECENT_KEY = "vyntra.emoji-recent";
export const EMOJI_RECENT_LIMIT = 32;

function readStored(): string | null {
  try {
    return localStorage.getItem(EMOJI_RECENT_KEY);
  } catch {
    return null;
  }
}

export function recentEmoji(): string[] {
  const stored = readStored();
  if (stored === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const texts: string[] = [];
  for (const entry of parsed as unknown[]) {
    if (typeof entry === "string") texts.push(entry);
  }
  return texts.slice(0, EMOJI_RECENT_LIMIT);
}

export function rememberEmoji(emoji: string): void {
  const list = [emoji, ...recentEmoji().filter((e) => e !== emoji)].slice(0, EMOJI_RECENT_LIMIT);
  try {
    localStorage.setItem(EMOJI_RECENT_KEY, JSON.stringify(list));
  } catch {
    // Storage refused (private mode, quota): the list simply is not kept.
  }
}
