// Emoji in tabs, the user's recent ones first; drawn inside the emoji popup, which decides whether
// it closes after a pick.
import { useState } from "react";
import { emojiCategories } from "../state/emoji/catalogue";
import { recentEmoji, rememberEmoji } from "../state/emoji/recents";
import { chosenTab, emojiTabs } from "./pickers/emojiTabs";

export interface EmojiPickerProps {
  onPick: (emoji: string) => void;
}

export function EmojiPicker({ onPick }: EmojiPickerProps) {
  // Read at every drawing: a pick shows in the recent tab from the next drawing on.
  const tabs = emojiTabs(recentEmoji(), emojiCategories);
  const [chosenId, setChosenId] = useState<string | null>(() => tabs[0]?.id ?? null);
  const shown = chosenTab(tabs, chosenId);

  const pick = (emoji: string) => {
    rememberEmoji(emoji);
    onPick(emoji);
  };

  return (
    <div className="emoji-picker">
      <div className="emoji-tabs">
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            className={tab === shown ? "on" : undefined}
            onClick={() => setChosenId(tab.id)}
          >
            {tab.icon}
          </button>
        ))}
      </div>
      <div className="emoji-grid">
        {shown?.list.map((emoji, i) => (
          <button key={i + emoji} type="button" onClick={() => pick(emoji)}>
            {emoji}
          </button>
        ))}
      </div>
    </div>
  );
}
