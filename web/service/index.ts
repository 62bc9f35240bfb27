// Service client: public API.
//
//   new ApiClient({ baseUrl?, token?, onUnauthorized? })
//     baseUrl defaults to "https://" + settings.serviceHost (no trailing slash)
//     .token: string | null          .setToken(token: string | null)
//     .onUnauthorized: () => void    (called before the rejection of a 401 while a token is held)
//     .req<T>(method, path, body?)   JSON request under baseUrl
//     one method per REST operation: login, loginLink, logout, changePassword, me, rename,
//     setStatus, uploadAvatar, deleteAvatar, users, chats, openDirect, createGroup, renameChat,
//     deleteGroup, uploadChatAvatar, deleteChatAvatar, addMember, removeMember, messages, send,
//     markRead, edit, remove, forward, react, pins, pin, unpin, search, uploadImage, uploadFile,
//     file, gifs, sendGif, linkPreview, linkPreviewImage, echoTest, call, calls, accept,
//     decline, hangup
//   ApiError extends Error { status: number; code: string }   (message === code)
//
//   new ApiClient({ ..., fetch?, xhr? })  optional stand-ins for fetch and () => XMLHttpRequest
//
//   new RealtimeSocket({ url?, token, onEvent, onStatus, onUnauthorized?,
//                        WebSocketImpl?, random?, setTimer?, clearTimer?, onlineSource? })
//     url defaults to baseUrl with "http" -> "ws" + "/api/ws"
//     WebSocketImpl: the browser's WebSocket by default; the `ws` package's class fits too
//     onlineSource: where the "online" event comes from (window by default, null for none)
//     .start()  .stop()  .send(frame: ClientFrame)
//     onStatus receives "connecting" | "online" | "offline"
//   realtimeUrl(baseUrl): string
//
//   Record types (User, Chat, Message, CallRecord, JoinInfo, VoiceRoom, ...) and
//   RealtimeEvent / ClientFrame come from ./types.
//
// Outside Vite/Vitest the build setting global __VYNTRA_SETTINGS__ must be defined
// before this module is imported (web/settings.ts reads it at load).
export { ApiClient, ApiError, defaultBaseUrl, filePath } from "./api";
export type { ApiClientOptions } from "./api";
export { RealtimeSocket, realtimeUrl, reconnectDelay } from "./realtime";
export type { RealtimeSocketOptions, SocketStatus } from "./realtime";
export * from "./types";
