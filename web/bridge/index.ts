// The web client's layer over the desktop host, with browser fallbacks.
export { isDesktop, invoke, Channel, HostBridgeMissingError } from "./ipc";
export type { ChannelRef, InvokeOptions, IpcPayload, VyntraIpc } from "./ipc";
export { HostCommand } from "./commands";
export { sendNotification } from "./notifications";
export { setWindowTitle, requestAttention, bringToFront } from "./windowControl";
export { clipboardText, copyImageToClipboard } from "./clipboard";
export { saveBlobAs } from "./saveBlob";
export { openImageWindow, viewerQuery, parseViewerParams, isViewerPage, VIEWER_TITLE } from "./viewerWindow";
export type { ViewerImage, ViewerParams } from "./viewerWindow";
export { openLink } from "./links";
export { checkForUpdate, checkForUpdateQuiet, installUpdate } from "./updates";
export type { FoundUpdate } from "./updates";
export { autostartSetting } from "./autostart";
export { updateUnreadBadge, UnreadBadge } from "./unreadBadge";
