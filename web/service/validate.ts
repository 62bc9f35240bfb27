// Shape checks for everything the service sends: one table of fields per record type. A record
// whose fields have the wrong types is dropped; a field that has a natural empty value (no
// reactions, no avatar, nothing read yet) falls back to it instead. Checked records are rebuilt
// from their known fields only, so the store never holds anything the types do not describe.
import type {
  CallEndedData,
  CallJoin,
  CallRecord,
  CallRingData,
  CallsOverview,
  Chat,
  ChatRemovedData,
  EchoTestInfo,
  GifItem,
  JoinInfo,
  LinkPreview,
  LoginLink,
  LoginResult,
  Message,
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
  VoiceRoom,
  VoiceUpdatedData,
} from "./types";

export const BAD: unique symbol = Symbol("bad");

/** Where a check failed ("pins[0]", "members"), collected for the one warning per frame or reply. */
export type Issues = string[];

export type Check<T> = (value: unknown, issues: Issues, path: string) => T | typeof BAD;

interface Rule {
  check: Check<unknown>;
  /** May be absent; a wrong value is left out as if absent. */
  optional?: boolean;
  /** The value taken when the field is absent or wrong. */
  fallback?: () => unknown;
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

const id = primitive<number>((v) => typeof v === "number" && Number.isSafeInteger(v));
const count = primitive<number>((v) => typeof v === "number" && Number.isSafeInteger(v) && v >= 0);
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

type Fields<T> = { [K in keyof T]-?: Rule };

function record<T>(fields: Fields<T>): Check<T> {
  const rules = Object.entries(fields) as [string, Rule][];
  return (value, issues, path) => {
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
    return out as T;
  };
}

const must = (check: Check<unknown>): Rule => ({ check });
const maybe = (check: Check<unknown>): Rule => ({ check, optional: true });
const orElse = (check: Check<unknown>, fallback: () => unknown): Rule => ({ check, fallback });

// The record types.

const ids = allOf(id);
const reactions = mapOf(ids);

export const checkUser: Check<User> = record<User>({
  id: must(id),
  nick: must(text),
  name: must(text),
  avatar: maybe(nullable(text)),
  status: orElse(oneOf("dnd", ""), () => ""),
  online: orElse(flag, () => false),
});

export const checkMessage: Check<Message> = record<Message>({
  id: must(id),
  chat_id: must(id),
  sender_id: must(id),
  kind: must(oneOf("text", "image", "file", "gif", "system", "call")),
  body: must(text),
  created_at: must(time),
  edited_at: maybe(nullable(time)),
  deleted: must(flag),
  reply_to: must(nullable(id)),
  fwd_from: maybe(nullable(id)),
  reactions: orElse(reactions, () => ({})),
});

export const checkChat: Check<Chat> = record<Chat>({
  id: must(id),
  kind: must(oneOf("direct", "group", "saved")),
  title: orElse(text, () => ""),
  members: must(ids),
  owner: must(id),
  avatar: orElse(text, () => ""),
  created_at: must(time),
  last_message: orElse(nullable(checkMessage), () => null),
  last_read: orElse(id, () => 0),
  unread: orElse(count, () => 0),
  reads: orElse(mapOf(id), () => ({})),
});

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
  "message.updated": checkMessage,
  read: record<ReadData>({ chat_id: must(id), user_id: must(id), message_id: must(id) }),
  typing: record<TypingData>({ chat_id: must(id), user_id: must(id) }),
  "chat.updated": checkChat,
  "chat.removed": record<ChatRemovedData>({ chat_id: must(id) }),
  presence: record<PresenceData>({ user_id: must(id), online: must(flag) }),
  "user.updated": checkUser,
  "call.ring": record<CallRingData>({ call: must(checkCall), from: must(checkUser) }),
  "call.updated": checkCall,
  "call.ended": record<CallEndedData>({ id: must(id) }),
  "message.reactions": record<ReactionsData>({ chat_id: must(id), message_id: must(id), reactions: must(reactions) }),
  "pins.updated": record<PinsUpdatedData>({ chat_id: must(id), pins: must(eachOf(checkMessage)) }),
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

export const replyChecks = {
  user: checkUser,
  users: eachOf(checkUser),
  chat: checkChat,
  chats: eachOf(checkChat),
  message: checkMessage,
  messages: eachOf(checkMessage),
  login: record<LoginResult>({ token: must(text), user: must(checkUser) }),
  loginLink: record<LoginLink>({ url: must(text), expires_at: must(time) }),
  search: eachOf(
    record<SearchHit>({
      id: must(id),
      chat_id: must(id),
      sender_id: must(id),
      body: must(text),
      created_at: must(time),
    }),
  ),
  gifs: eachOf(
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
    voice: orElse(eachOf(checkVoiceRoom), () => []),
  }),
} satisfies Record<string, Check<unknown>>;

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
