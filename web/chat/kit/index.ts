export { avatarColors, avatarColor, avatarInitials, avatarLabel, presenceLook } from "./avatarLook";
export type { PresenceLook } from "./avatarLook";
export { errorText } from "./errorText";
export { fileBody, fileGoneText, fileIcon, formatSize } from "./fileDisplay";
export { linkPattern, mentionPattern, splitLinks, splitMentions } from "./textTokens";
export type { MentionPiece, TextPiece } from "./textTokens";
export { clockTime, dayLabel, expiryText, formatDuration, listTime, monthNames, pad2, sameDay } from "./time";
export type { Instant } from "./time";
