import type { CallRecord, Chat, Message, User } from "../service/types";

export type ConnectionStatus = "connecting" | "online" | "offline";

/** Map keyed by the service's numeric ids; keys read back from it are texts, so turn them into numbers before comparing. */
export type IdMap<T> = Record<number, T>;

/** The loaded history of one chat. */
export interface ChatMessages {
  /** Ascending by `id`, each `id` once. */
  list: Message[];
  /** The last page fetched was full, so older messages may exist. */
  hasMore: boolean;
  /** An older page is being fetched. */
  loading: boolean;
}

/** A pending request to scroll the message list to one message. */
export interface JumpRequest {
  chatId: number;
  id: number;
  /** Time of the request, so that two requests for the same message differ. */
  at: number;
}

export type CallPhase = "outgoing" | "connecting" | "active" | "reconnecting";

export type ConnectionQuality = "excellent" | "good" | "poor" | "lost" | "unknown";

/** One entry of a call's participants. */
export interface Participant {
  /** The room identity read as a number (the user's id). */
  id: number;
  speaking: boolean;
  /** No enabled microphone track. */
  muted: boolean;
  deaf: boolean;
  quality: ConnectionQuality;
}

/** The call in progress. */
export interface CallState {
  chatId: number;
  kind: "direct" | "group";
  /** The direct call's record; null for a voice room, and for an outgoing call until the call request answers. */
  call: CallRecord | null;
  phase: CallPhase;
  muted: boolean;
  deaf: boolean;
  /** The user first, then the others. */
  participants: Participant[];
  /** When the conversation began. */
  startedAt: number | null;
  /** Shown in the call bar instead of the status. */
  error: string | null;
}

/** The direct call ringing in. */
export interface IncomingCall {
  call: CallRecord;
  from: User;
}

/** An application update that was found. */
export interface UpdateState {
  version: string;
  /** From the moment an install is started until it fails. */
  installing: boolean;
  /** The last failure of an install, or of a manual check while an update was already offered. */
  error?: string;
}

export interface AppState {
  status: ConnectionStatus;
  me: User | null;
  users: IdMap<User>;
  chats: IdMap<Chat>;
  /** A chat has no entry until its history was first loaded. */
  messages: IdMap<ChatMessages>;
  /** Chat id to (user id to expiry time in ms since the epoch). */
  typing: IdMap<IdMap<number>>;
  currentChat: number | null;
  /** Chat id to the user ids in the group's voice room. */
  voice: IdMap<number[]>;
  call: CallState | null;
  incoming: IncomingCall | null;
  focused: boolean;
  update: UpdateState | null;
  /** A chat has no entry until its pins were loaded. */
  pins: IdMap<Message[]>;
  jump: JumpRequest | null;
}

export type StateListener = () => void;
export type StatePatch = Partial<AppState>;
