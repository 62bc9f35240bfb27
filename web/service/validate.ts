// Shape checks for everything the service sends: one table of fields per record type, typed by that
// record so that the two cannot drift apart. A record whose fields have the wrong types is dropped;
// a field that has a natural empty value (no reactions, no avatar, nothing read yet) falls back to
// it instead. Records that change what the client already holds (`chat.updated`, `user.updated`,
// `message.updated`) are read field by field: what is absent or wrong is left out, never filled in,
// so the stored value stays. A list answer of which no entry is usable is refused, not taken as an
// empty list. Checked records are rebuilt from their known fields only, so the store never holds
// anything the types do not describe.
import type {
  CallEndedData,
  CallJoin,
  CallRecord,
  CallRingData,
  CallsOverview,
  Chat,
  ChatKind,
  ChatRemovedData,
  ChatUpdate,
  EchoTestInfo,
  GifItem,
  HistoryPage,
  JoinInfo,
  LinkPreview,
  LoginLink,
  LoginResult,
  Message,
  MessageKind,
  MessageUpdate,
  PinsUpdatedData,
  PresenceData,
  ReactionsData,
  ReadData,
  ReadyData,
  RealtimeEvent,
  RealtimeEventMap,
  RealtimeEventType,
  SearchHit,
  TypingData,
  User,
  UserStatus,
  UserUpdate,
  VoiceRoom,
  VoiceUpdatedData,
} from "./types";

export const BAD: unique symbol = Symbol("bad");

/** Where a check failed ("pins[0]", "members"), collected for the one warning per frame or reply. */
export type Issues = string[];

export type Check<T> = (value: unknown, issues: Issues, path: string) => T | typeof BAD;

/**
 * How one field is read. `T` is exactly the field's type (without `undefined`): the `exact` member
 * makes a rule for a wider or narrower type a type error, so rules and types cannot drift apart.
 */
interface Rule<T> {
  readonly check: Check<T>;
  /** May be absent; a wrong value is left out as if absent. */
  readonly optional: boolean;
  /** The value taken when the field is absent or wrong. */
  readonly fallback: (() => T) | null;
  readonly exact?: (value: T) => T;
}
interface NeededRule<T> extends Rule<T> {
  readonly optional: false;
}
interface OptionalRule<T> extends Rule<T> {
  readonly optional: true;
  readonly fallback: null;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function at(path: string, name: string | number): string {
  if (typeof name === "number") return `${path}[${name}]`;
  return path === "" ? name : `${path}.${name}`;
}

function primitive<T>(test: (value: unknown) => boolean): Check<T> {
  return (value, issues, path) => {
    if (test(value)) return value as T;
    issues.push(path);
    return BAD;
  };
}

/** Ids the service issues start at 1; 0, -0 and negatives are never one. */
const id = primitive<number>((v) => typeof v === "number" && Number.isSafeInteger(v) && v > 0);
const count = primitive<number>((v) => typeof v === "number" && Number.isSafeInteger(v) && v >= 0);
/** A read position: a message id, or 0 when nothing is read. */
const mark = count;
/** The farthest instant from 1970 that a Date holds, in ms; beyond it no clock time or day can be shown. */
const MAX_INSTANT_MS = 8.64e15;
const time = primitive<number>((v) => typeof v === "number" && Number.isFinite(v) && Math.abs(v) <= MAX_INSTANT_MS);
const text = primitive<string>((v) => typeof v === "string");
const flag = primitive<boolean>((v) => typeof v === "boolean");

function oneOf<T extends string>(...values: T[]): Check<T> {
  return primitive<T>((v) => typeof v === "string" && (values as string[]).includes(v));
}

function nullable<T>(check: Check<T>): Check<T | null> {
  return (value, issues, path) => (value === null ? null : check(value, issues, path));
}

/** An array whose every element must pass: one bad element makes the whole array bad. */
function allOf<T>(check: Check<T>): Check<T[]> {
  return (value, issues, path) => {
    if (!Array.isArray(value)) {
      issues.push(path);
      return BAD;
    }
    const out: T[] = new Array<T>(value.length);
    for (let i = 0; i < value.length; i++) {
      const item = check(value[i], issues, at(path, i));
      if (item === BAD) return BAD;
      out[i] = item;
    }
    return out;
  };
}

/** An array of independent records: bad elements are dropped, the rest is kept. */
function eachOf<T>(check: Check<T>): Check<T[]> {
  return (value, issues, path) => {
    if (!Array.isArray(value)) {
      issues.push(path);
      return BAD;
    }
    const out: T[] = [];
    for (let i = 0; i < value.length; i++) {
      const item = check(value[i], issues, at(path, i));
      if (item !== BAD) out.push(item);
    }
    return out;
  };
}

/**
 * A list answer: bad elements are dropped, but a list of which none is usable is no answer at all
 * (it would empty what is on screen), and neither is anything but an array.
 */
function listOf<T>(check: Check<T>): Check<T[]> {
  const each = eachOf(check);
  return (value, issues, path) => {
    const out = each(value, issues, path);
    if (out === BAD || (out.length === 0 && (value as unknown[]).length > 0)) return BAD;
    return out;
  };
}

/** An object used as a map; every value must pass. Built with own data properties only. */
function mapOf<T>(check: Check<T>): Check<Record<string, T>> {
  return (value, issues, path) => {
    if (!isPlainObject(value)) {
      issues.push(path);
      return BAD;
    }
    const entries: [string, T][] = [];
    for (const key of Object.keys(value)) {
      const item = check(value[key], issues, at(path, key));
      if (item === BAD) return BAD;
      entries.push([key, item]);
    }
    // fromEntries defines own properties, so a key such as "__proto__" stays a plain key.
    return Object.fromEntries(entries);
  };
}

/** True when `K` may be absent from `T`. */
type IsOptional<T, K extends keyof T> = object extends Pick<T, K> ? true : false;

/** One rule per field of `T`, each of exactly that field's type; optional fields take `maybe`. */
export type Fields<T> = {
  [K in keyof T]-?: IsOptional<T, K> extends true ? OptionalRule<Exclude<T[K], undefined>> : NeededRule<T[K]>;
};

function readFields(rules: [string, Rule<unknown>][], value: unknown, issues: Issues, path: string): unknown {
  if (!isPlainObject(value)) {
    issues.push(path === "" ? "record" : path);
    return BAD;
  }
  const out: Record<string, unknown> = {};
  for (const [name, rule] of rules) {
    const where = at(path, name);
    const raw = Object.prototype.hasOwnProperty.call(value, name) ? value[name] : undefined;
    if (raw === undefined) {
      if (rule.fallback) out[name] = rule.fallback();
      else if (!rule.optional) {
        issues.push(where);
        return BAD;
      }
      continue;
    }
    const checked = rule.check(raw, issues, where);
    if (checked !== BAD) out[name] = checked;
    else if (rule.fallback) out[name] = rule.fallback();
    else if (!rule.optional) return BAD;
  }
  return out;
}

function record<T>(fields: Fields<T>): Check<T> {
  const rules = Object.entries(fields) as [string, Rule<unknown>][];
  return (value, issues, path) => readFields(rules, value, issues, path) as T | typeof BAD;
}

/** What an update of a known record carries: its key, and any of its other fields. */
export type Update<T, K extends keyof T> = Pick<T, K> & Partial<Omit<T, K>>;

/**
 * The same record read as an update: only the `key` fields are needed; every other field is taken
 * when present and well-formed and left out otherwise (never filled in), so that laying the update
 * over the stored record keeps what it does not carry.
 */
function update<T, K extends keyof T>(fields: Fields<T>, ...key: K[]): Check<Update<T, K>> {
  const rules = (Object.entries(fields) as [string, Rule<unknown>][]).map(([name, rule]): [string, Rule<unknown>] =>
    (key as string[]).includes(name) ? [name, rule] : [name, { check: rule.check, optional: true, fallback: null }],
  );
  return (value, issues, path) => readFields(rules, value, issues, path) as Update<T, K> | typeof BAD;
}

const must = <T>(check: Check<T>): NeededRule<T> => ({ check, optional: false, fallback: null });
const maybe = <T>(check: Check<T>): OptionalRule<T> => ({ check, optional: true, fallback: null });
const orElse = <T>(check: Check<T>, fallback: () => T): NeededRule<T> => ({ check, optional: false, fallback });

// The record types.

const ids = allOf(id);
const reactions = mapOf(ids);

const userFields: Fields<User> = {
  id: must(id),
  nick: must(text),
  name: must(text),
  avatar: maybe(nullable(text)),
  status: orElse(oneOf<UserStatus>("dnd", ""), () => ""),
  online: orElse(flag, () => false),
};
export const checkUser: Check<User> = record(userFields);

const messageFields: Fields<Message> = {
  id: must(id),
  chat_id: must(id),
  sender_id: must(id),
  kind: must(oneOf<MessageKind>("text", "image", "file", "gif", "system", "call")),
  body: must(text),
  created_at: must(time),
  edited_at: maybe(nullable(time)),
  deleted: must(flag),
  reply_to: must(nullable(id)),
  fwd_from: maybe(nullable(id)),
  reactions: orElse(reactions, () => ({})),
};
export const checkMessage: Check<Message> = record(messageFields);

/** A `message.updated` record, laid over the held message field by field. */
export const checkMessageUpdate: Check<MessageUpdate> = update(messageFields, "id", "chat_id");

const chatFields: Fields<Chat> = {
  id: must(id),
  kind: must(oneOf<ChatKind>("direct", "group", "saved")),
  title: orElse(text, () => ""),
  members: must(ids),
  owner: must(id),
  avatar: orElse(text, () => ""),
  created_at: must(time),
  last_message: orElse(nullable(checkMessage), () => null),
  last_read: orElse(mark, () => 0),
  unread: orElse(count, () => 0),
  reads: orElse(mapOf(mark), () => ({})),
};

/**
 * A last message must be one of the chat's own: the read mark of a chat goes to its last message,
 * and the service refuses an id it did not issue for that chat. Another chat's message is treated
 * as a wrong value: none for a whole record, left out of an update.
 */
function ownLastMessage<T extends { id: number; last_message?: Message | null }>(
  check: Check<T>,
  whole: boolean,
): Check<T> {
  return (value, issues, path) => {
    const chat = check(value, issues, path);
    if (chat === BAD || !chat.last_message || chat.last_message.chat_id === chat.id) return chat;
    issues.push(at(at(path, "last_message"), "chat_id"));
    if (whole) chat.last_message = null;
    else delete chat.last_message;
    return chat;
  };
}

export const checkChat: Check<Chat> = ownLastMessage(record(chatFields), true);

/** A `chat.updated` record: laid over a known chat field by field; a new chat needs it whole. */
export const checkChatUpdate: Check<ChatUpdate> = ownLastMessage(update(chatFields, "id"), false);

/** A `user.updated` record, laid over a known user field by field. */
export const checkUserUpdate: Check<UserUpdate> = update(userFields, "id");

/** The record of a chat seen for the first time, or null when the update lacks a needed field. */
export function newChat(chat: ChatUpdate): Chat | null {
  const { kind, members, owner, created_at } = chat;
  if (kind === undefined || members === undefined || owner === undefined || created_at === undefined) return null;
  // What was read and what is unread is not known yet for a new chat, whatever the record says.
  return {
    ...chat,
    kind,
    members,
    owner,
    created_at,
    title: chat.title ?? "",
    avatar: chat.avatar ?? "",
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
  };
}

/** The record of a message the client does not hold, or null when the update lacks a needed field. */
export function newMessage(message: MessageUpdate): Message | null {
  const { sender_id, kind, body, created_at, deleted, reply_to } = message;
  if (sender_id === undefined || kind === undefined || body === undefined || created_at === undefined) return null;
  if (deleted === undefined || reply_to === undefined) return null;
  return { ...message, sender_id, kind, body, created_at, deleted, reply_to, reactions: message.reactions ?? {} };
}

/** The record of a user seen for the first time, or null when the update lacks a needed field. */
export function newUser(user: UserUpdate): User | null {
  const { nick, name } = user;
  if (nick === undefined || name === undefined) return null;
  return { ...user, nick, name, status: user.status ?? "", online: user.online ?? false };
}

export const checkCall: Check<CallRecord> = record<CallRecord>({
  id: must(id),
  chat_id: must(id),
  state: must(text),
  caller_id: must(id),
  callee_id: must(id),
  answered_at: maybe(nullable(time)),
});

const checkJoin: Check<JoinInfo> = record<JoinInfo>({ url: must(text), token: must(text) });

export const checkVoiceRoom: Check<VoiceRoom> = record<VoiceRoom>({ chat_id: must(id), users: must(ids) });

// Realtime frames.

const checkReady: Check<ReadyData> = record<ReadyData>({
  // A bad own record is left out; the ids still apply and the lists are still reloaded.
  user: maybe(checkUser),
  online: orElse(eachOf(id), () => []),
});

export const frameChecks: { [K in RealtimeEventType]: Check<RealtimeEventMap[K]> } = {
  ready: checkReady,
  "message.new": checkMessage,
  "message.updated": checkMessageUpdate,
  read: record<ReadData>({ chat_id: must(id), user_id: must(id), message_id: must(id) }),
  typing: record<TypingData>({ chat_id: must(id), user_id: must(id) }),
  "chat.updated": checkChatUpdate,
  "chat.removed": record<ChatRemovedData>({ chat_id: must(id) }),
  presence: record<PresenceData>({ user_id: must(id), online: must(flag) }),
  "user.updated": checkUserUpdate,
  "call.ring": record<CallRingData>({ call: must(checkCall), from: must(checkUser) }),
  "call.updated": checkCall,
  "call.ended": record<CallEndedData>({ id: must(id) }),
  "message.reactions": record<ReactionsData>({ chat_id: must(id), message_id: must(id), reactions: must(reactions) }),
  "pins.updated": record<PinsUpdatedData>({ chat_id: must(id), pins: must(listOf(checkMessage)) }),
  "voice.updated": record<VoiceUpdatedData>({ chat_id: must(id), users: must(ids) }),
};

function isKnownType(type: string): type is RealtimeEventType {
  return Object.prototype.hasOwnProperty.call(frameChecks, type);
}

type Warn = (message: string) => void;
const consoleWarn: Warn = (message) => console.warn(message);

function report(what: string, issues: Issues, warn: Warn): void {
  if (issues.length > 0) warn(`Malformed ${what} from the service; checked fields: ${issues.slice(0, 8).join(", ")}`);
}

/**
 * The frame with its records checked, or null when its record is unusable. Types the client does
 * not know pass unchanged. At most one warning per frame, naming its type.
 */
export function checkFrame(frame: { type: string; data?: unknown }, warn: Warn = consoleWarn): RealtimeEvent | null {
  if (!isKnownType(frame.type)) return frame as RealtimeEvent;
  const issues: Issues = [];
  const data = (frameChecks[frame.type] as Check<unknown>)(frame.data, issues, "");
  report(`"${frame.type}" frame`, issues, warn);
  if (data === BAD) return null;
  return { type: frame.type, data } as RealtimeEvent;
}

// REST replies.

const messageList = listOf(checkMessage);

/** A history page: its usable messages, and its length and oldest id as the service sent it. */
const checkHistoryPage: Check<HistoryPage> = (value, issues, path) => {
  const messages = messageList(value, issues, path);
  if (messages === BAD) return BAD;
  const sent = value as unknown[];
  let oldest: number | null = null;
  for (const entry of sent) {
    const entryId: unknown = isPlainObject(entry) ? entry.id : undefined;
    if (typeof entryId === "number" && Number.isSafeInteger(entryId) && entryId > 0) {
      if (oldest === null || entryId < oldest) oldest = entryId;
    }
  }
  return { messages, came: sent.length, oldest };
};

export const replyChecks = {
  user: checkUser,
  users: listOf(checkUser),
  chat: checkChat,
  chats: listOf(checkChat),
  message: checkMessage,
  messages: messageList,
  page: checkHistoryPage,
  login: record<LoginResult>({ token: must(text), user: must(checkUser) }),
  loginLink: record<LoginLink>({ url: must(text), expires_at: must(time) }),
  search: listOf(
    record<SearchHit>({
      id: must(id),
      chat_id: must(id),
      sender_id: must(id),
      body: must(text),
      created_at: must(time),
    }),
  ),
  gifs: listOf(
    record<GifItem>({
      id: must(text),
      title: orElse(text, () => ""),
      preview: must(text),
      pw: must(count),
      ph: must(count),
    }),
  ),
  linkPreview: record<LinkPreview>({
    site: maybe(text),
    title: maybe(text),
    description: maybe(text),
    image: maybe(text),
  }),
  echoTest: record<EchoTestInfo>({ url: must(text), listen: must(text), publish: must(text) }),
  callJoin: record<CallJoin>({ call: maybe(nullable(checkCall)), join: must(checkJoin) }),
  calls: record<CallsOverview>({
    direct: orElse(nullable(checkCall), () => null),
    voice: must(listOf(checkVoiceRoom)),
  }),
} satisfies Record<string, Check<unknown>>;

/** The building blocks of the record tables, for tests of how they are typed. */
export const rules = { record, update, must, maybe, orElse, nullable, id, count, time, text, flag };

/** The checked reply, or BAD (after the one warning naming the operation). */
export function checkReply<T>(
  operation: string,
  check: Check<T>,
  reply: unknown,
  warn: Warn = consoleWarn,
): T | typeof BAD {
  const issues: Issues = [];
  const value = check(reply, issues, "");
  report(`reply to ${operation}`, issues, warn);
  return value;
}
