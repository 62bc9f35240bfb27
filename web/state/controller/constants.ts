// The controller's constants: the device name given at login, history paging and typing marks.
export const DEVICE_NAME = "ПК (Windows)";
/** A history request asks for this many messages; a full page sets `hasMore`. */
export const PAGE_SIZE = 50;
/** At most this many older pages are loaded to reach a message. */
export const JUMP_PAGE_LIMIT = 40;
export const TYPING_SEND_INTERVAL_MS = 3_000;
export const TYPING_MARK_LIFETIME_MS = 5_000;
export const TYPING_PRUNE_PERIOD_MS = 1_000;
