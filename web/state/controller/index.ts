// The page's controller (session, start-up lists, server events, chats and messages) and its display functions.
// Screens import the page's instance from "./instance" (or "web/state/controller/instance").
export { AppController, DEVICE_NAME, PAGE_SIZE, JUMP_PAGE_LIMIT } from "./AppController";
export type * from "./deps";
export {
  displayName,
  chatTitle,
  messageText,
  systemText,
  gifBody,
  previewText,
  mentionedNicks,
  MENTION_PATTERN,
  SOMEONE,
  SAVED_CHAT_TITLE,
} from "./display";
