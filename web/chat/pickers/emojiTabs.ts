// The emoji picker's tabs: the recent emoji first when there are any, then the catalogue.
import type { EmojiCategory } from "../../state/emoji/catalogue";

export interface EmojiTab {
  readonly id: string;
  readonly icon: string;
  readonly list: readonly string[];
}

export const RECENT_TAB_ID = "recent";

export function emojiTabs(recent: readonly string[], categories: readonly EmojiCategory[]): EmojiTab[] {
  const tabs: EmojiTab[] = recent.length > 0 ? [{ id: RECENT_TAB_ID, icon: "🕘", list: recent }] : [];
  for (const { id, icon, list } of categories) tabs.push({ id, icon, list });
  return tabs;
}

/** The tab with the chosen id, else the first tab. */
export function chosenTab(tabs: readonly EmojiTab[], chosenId: string | null): EmojiTab | undefined {
  return tabs.find((tab) => tab.id === chosenId) ?? tabs[0];
}
