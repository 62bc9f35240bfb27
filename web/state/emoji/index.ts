export { emojiCategories, quickReactions } from "./catalogue";
export type { EmojiCategory } from "./catalogue";
export { EMOJI_RECENT_KEY, EMOJI_RECENT_LIMIT, recentEmoji, rememberEmoji } from "./recents";
