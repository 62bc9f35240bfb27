// The message list's rows: day separators, runs, reply quotes and read marks, as plain data.
import type { Message, User } from "../service/types";
import { displayName } from "../state/controller/display";
import type { IdMap } from "../state/types";

/** Two messages of one sender closer than this form a run. */
export const RUN_GAP_MS = 300_000;

/** The values one message row is drawn from. */
export interface RowProps {
  m: Message;
  mine: boolean;
  showName: boolean;
  senderName: string;
  reply?: Message;
  replyName: string;
  read: boolean;
  readers?: string;
  grouped: boolean;
  me: number;
  selected?: boolean;
}

export interface ListEntry {
  /** The day label of a separator drawn before the row, or null. */
  day: string | null;
  row: RowProps;
}

const dayKeys = new WeakMap<Message, number>();

/** The local calendar day of a message, as one comparable number (cached per record). */
export function dayKey(message: Message): number {
  let key = dayKeys.get(message);
  if (key === undefined) {
    const d = new Date(message.created_at);
    key = d.getFullYear() * 10_000 + d.getMonth() * 100 + d.getDate();
    dayKeys.set(message, key);
  }
  return key;
}

/** Whether `message` continues the run of `previous` (no day separator between them). */
export function continuesRun(previous: Message | undefined, message: Message): boolean {
  if (!previous) return false;
  if (dayKey(previous) !== dayKey(message)) return false;
  if (previous.sender_id !== message.sender_id) return false;
  if (previous.kind === "system" || message.kind === "system") return false;
  if ((previous.kind === "call") !== (message.kind === "call")) return false;
  return message.created_at - previous.created_at < RUN_GAP_MS;
}

/** The largest read mark of every user but `meId`; 0 when there is none. Keys of `reads` may be texts. */
export function highestReadMark(
  reads: Record<number | string, number> | null | undefined,
  meId: number | null,
): number {
  let highest = 0;
  if (!reads) return highest;
  for (const key of Object.keys(reads)) {
    if (Number(key) === meId) continue;
    const mark = reads[key];
    if (typeof mark === "number" && mark > highest) highest = mark;
  }
  return highest;
}

/** The other users' read marks, ascending by user id. */
export function readMarks(
  reads: Record<number | string, number> | null | undefined,
  meId: number | null,
): { userId: number; mark: number }[] {
  const out: { userId: number; mark: number }[] = [];
  if (!reads) return out;
  for (const key of Object.keys(reads)) {
    const userId = Number(key);
    const mark = reads[key];
    if (userId === meId || !Number.isFinite(userId) || typeof mark !== "number") continue;
    out.push({ userId, mark });
  }
  return out.sort((a, b) => a.userId - b.userId);
}

/** "Прочитали: " and the names of those who read the message, or "" when nobody did. */
export function readersText(
  marks: readonly { userId: number; mark: number }[],
  messageId: number,
  users: IdMap<User>,
): string {
  const names: string[] = [];
  for (const { userId, mark } of marks) if (mark >= messageId) names.push(displayName(users[userId]));
  return names.length === 0 ? "" : "Прочитали: " + names.join(", ");
}

/** What every row of a list is drawn with besides its message. */
export interface RowInput {
  isGroup: boolean;
  meId: number;
  users: IdMap<User>;
  /** From `highestReadMark`. */
  highestRead: number;
  /** From `readMarks`. */
  marks: readonly { userId: number; mark: number }[];
  /** The selected ids in selecting mode; null otherwise. */
  selected: ReadonlySet<number> | null;
  dayLabel: (ms: number) => string;
}

type EntryInput = RowInput & { reply: (id: number) => Message | undefined };

function entryOf(input: EntryInput, m: Message, previous: Message | undefined): ListEntry {
  const { isGroup, meId, users, highestRead, marks, selected, dayLabel } = input;
  const day = previous === undefined || dayKey(previous) !== dayKey(m) ? dayLabel(m.created_at) : null;
  const grouped = continuesRun(previous, m);
  const mine = m.sender_id === meId;
  const reply = m.reply_to != null ? input.reply(m.reply_to) : undefined;
  const row: RowProps = {
    m,
    mine,
    showName: isGroup && !grouped && !mine,
    senderName: displayName(users[m.sender_id]),
    replyName: m.reply_to != null && reply ? displayName(users[reply.sender_id]) : "",
    read: highestRead >= m.id,
    grouped,
    me: meId,
  };
  if (reply) row.reply = reply;
  if (mine && isGroup) row.readers = readersText(marks, m.id, users);
  if (selected) row.selected = selected.has(m.id);
  return { day, row };
}

/** The messages a list draws from, by position (0 the oldest), and by id for reply quotes. */
export interface HistoryView {
  readonly length: number;
  at(index: number): Message | undefined;
  get(id: number): Message | undefined;
}

/**
 * The entries of the messages at positions [from, to) only: day separators and runs read the
 * message before `from`, so a part of the list draws exactly as it would in the whole list.
 */
export function rangeEntries(input: RowInput, history: HistoryView, from: number, to: number): ListEntry[] {
  const withReplies = { ...input, reply: (id: number) => history.get(id) };
  const entries: ListEntry[] = [];
  let previous = history.at(from - 1);
  for (let i = from; i < to; i++) {
    const m = history.at(i) as Message;
    entries.push(entryOf(withReplies, m, previous));
    previous = m;
  }
  return entries;
}

/** The ticks' text, class and tooltip of one of the user's own messages. */
export function ticksLook(
  read: boolean,
  readers: string | undefined,
): { text: string; className: string; title: string } {
  return {
    text: read ? "✓✓" : "✓",
    className: read ? "ticks read" : "ticks",
    title: readers ? readers : read ? "Прочитано" : "Не прочитано",
  };
}

function sameRow(a: RowProps, b: RowProps): boolean {
  return (
    a.m === b.m &&
    a.mine === b.mine &&
    a.showName === b.showName &&
    a.senderName === b.senderName &&
    a.reply === b.reply &&
    a.replyName === b.replyName &&
    a.read === b.read &&
    a.readers === b.readers &&
    a.grouped === b.grouped &&
    a.me === b.me &&
    a.selected === b.selected
  );
}

/** Whether two entries would draw the same row. */
export function sameEntry(a: ListEntry, b: ListEntry): boolean {
  return a.day === b.day && sameRow(a.row, b.row);
}
