// Records that travel over the service's REST interface and realtime socket.
// Ids of users, chats, messages and calls are integers; times are milliseconds
// since the epoch. Fields are listed as far as the client reads or sends them.

/** Opaque id of a stored file or avatar; only ever placed into a file path. */
export type FileId = string;

export type UserStatus = "dnd" | "";

export interface User {
  id: number;
  /** Login name and mention handle. */
  nick: string;
  /** Display name; may be empty. */
  name: string;
  /** File id of the picture; empty or absent when none. */
  avatar?: FileId | null;
  status: UserStatus;
  online: boolean;
}

/** A `user.updated` record: the user's id and any of the other fields. */
export type UserUpdate = Pick<User, "id"> & Partial<Omit<User, "id">>;

export type ChatKind = "direct" | "group" | "saved";

export interface Chat {
  id: number;
  kind: ChatKind;
  /** Set for groups. */
  title: string;
  members: number[];
  /** User id of the group's creator. */
  owner: number;
  /** File id; empty when none. */
  avatar: FileId;
  created_at: number;
  last_message: Message | null;
  /** Id of the newest message the user has read; 0 when none. */
  last_read: number;
  unread: number;
  /** User id to the id of the newest message that member has read. */
  reads: Record<number, number>;
}

/** A `chat.updated` record: the chat's id and any of its other fields. */
export type ChatUpdate = Pick<Chat, "id"> & Partial<Omit<Chat, "id">>;

export type MessageKind = "text" | "image" | "file" | "gif" | "system" | "call";

export interface Message {
  id: number;
  chat_id: number;
  sender_id: number;
  kind: MessageKind;
  /** Plain text for "text"; otherwise the JSON text of the kind's body record. */
  body: string;
  created_at: number;
  /** Set once edited. */
  edited_at?: number | null;
  deleted: boolean;
  reply_to: number | null;
  /** User id of the forwarded message's sender; absent when not forwarded. */
  fwd_from?: number | null;
  /** Emoji to the ids of the users who reacted with it. */
  reactions: Record<string, number[]>;
}

/** A page of history: its usable messages, newest first, and how it came from the service. */
export interface HistoryPage {
  messages: Message[];
  /** How many records the page held, usable or not: a full page means there is more before it. */
  came: number;
  /** The smallest message id the page held, usable or not; null when it held none. */
  oldest: number | null;
}

/** A `message.updated` record: the message's id and chat, and any of its other fields. */
export type MessageUpdate = Pick<Message, "id" | "chat_id"> & Partial<Omit<Message, "id" | "chat_id">>;

export interface ImageBody {
  file: FileId;
  caption: string;
  w: number;
  h: number;
  /** Absent when kept. */
  expires_at?: number;
  expired?: boolean;
  removed?: boolean;
}

export interface FileBody {
  file: FileId;
  name: string;
  size: number;
  mime: string;
  expires_at?: number;
  expired?: boolean;
  removed?: boolean;
}

export interface GifBody {
  /** The animation's address at the GIF provider. */
  url: string;
  w: number;
  h: number;
  title: string;
}

export interface SystemBody {
  event: "joined" | "left" | "removed";
  user_id: number;
}

export interface CallBody {
  result: "completed" | "missed" | "declined" | "cancelled";
  duration_ms: number;
}

/** "ringing" and "active" are the states the client acts on; the service may send others. */
export type CallRecordState = "ringing" | "active" | (string & {});

export interface CallRecord {
  id: number;
  chat_id: number;
  state: CallRecordState;
  caller_id: number;
  callee_id: number;
  /** Absent or null until answered. */
  answered_at?: number | null;
}

export interface JoinInfo {
  /** The media server's address. */
  url: string;
  /** Access token for the media room. */
  token: string;
}

export interface VoiceRoom {
  chat_id: number;
  users: number[];
}

export interface CallsOverview {
  direct: CallRecord | null;
  voice: VoiceRoom[];
}

/** Reply of `call` and `accept`; `call` is present for a direct chat. */
export interface CallJoin {
  call?: CallRecord | null;
  join: JoinInfo;
}

export interface GifItem {
  id: string;
  title: string;
  /** Address of the preview picture. */
  preview: string;
  pw: number;
  ph: number;
}

export interface LinkPreview {
  site?: string;
  title?: string;
  description?: string;
  /** Present and non-empty when the page has a picture (fetched through `linkPreviewImage`). */
  image?: string;
}

export interface SearchHit {
  id: number;
  chat_id: number;
  sender_id: number;
  body: string;
  created_at: number;
}

export interface LoginResult {
  token: string;
  user: User;
}

export interface LoginLink {
  /** One-time address for signing in on a phone. */
  url: string;
  expires_at: number;
}

export interface EchoTestInfo {
  url: string;
  /** Access token of the listening participant. */
  listen: string;
  /** Access token of the publishing participant. */
  publish: string;
}

/** Kind of stored file: message attachments or avatars. */
export type FileKind = "files" | "avatars";

// JSON request bodies.

export interface LoginRequest {
  nick: string;
  password: string;
  device: string;
}
export interface PasswordChangeRequest {
  old: string;
  new: string;
}
export interface RenameRequest {
  name: string;
}
export interface StatusRequest {
  status: UserStatus;
}
export interface UserIdRequest {
  user_id: number;
}
export interface CreateGroupRequest {
  title: string;
  member_ids: number[];
}
export interface TitleRequest {
  title: string;
}
export interface SendRequest {
  body: string;
  reply_to: number | null;
}
export interface MessageIdRequest {
  message_id: number;
}
export interface EditRequest {
  body: string;
}
export interface ForwardRequest {
  chat_id: number;
}
export interface ReactRequest {
  emoji: string;
  on: boolean;
}
export interface SendGifRequest {
  id: string;
  reply_to: number | null;
}

// Realtime frames. A server frame is an envelope {type, data}; the client's
// frames carry their fields beside `type`.

export interface ReadyData {
  /** The signed-in user's own record; left out when the service sent it malformed. */
  user?: User;
  /** Ids of the users online now. */
  online: number[];
}
export interface ReadData {
  chat_id: number;
  user_id: number;
  message_id: number;
}
export interface TypingData {
  chat_id: number;
  user_id: number;
}
export interface ChatRemovedData {
  chat_id: number;
}
export interface PresenceData {
  user_id: number;
  online: boolean;
}
export interface CallRingData {
  call: CallRecord;
  /** The caller. */
  from: User;
}
export interface CallEndedData {
  id: number;
}
export interface ReactionsData {
  chat_id: number;
  message_id: number;
  reactions: Record<string, number[]>;
}
export interface PinsUpdatedData {
  chat_id: number;
  pins: Message[];
}
export interface VoiceUpdatedData {
  chat_id: number;
  users: number[];
}

export interface RealtimeEventMap {
  ready: ReadyData;
  "message.new": Message;
  "message.updated": MessageUpdate;
  read: ReadData;
  typing: TypingData;
  "chat.updated": ChatUpdate;
  "chat.removed": ChatRemovedData;
  presence: PresenceData;
  "user.updated": UserUpdate;
  "call.ring": CallRingData;
  "call.updated": CallRecord;
  "call.ended": CallEndedData;
  "message.reactions": ReactionsData;
  "pins.updated": PinsUpdatedData;
  "voice.updated": VoiceUpdatedData;
}

export type RealtimeEventType = keyof RealtimeEventMap;

/**
 * A server frame. The socket also hands on frames of types not listed here
 * (their `type` is then none of these), so handlers keep a default branch.
 */
export type RealtimeEvent = {
  [K in RealtimeEventType]: { type: K; data: RealtimeEventMap[K] };
}[RealtimeEventType];

export type ClientFrame = { type: "auth"; token: string } | { type: "typing"; chat_id: number };
