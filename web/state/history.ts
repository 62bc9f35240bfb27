// The loaded history of a chat as an immutable tree of small chunks: a change copies only the
// chunks on its path (an append copies the last leaf and the right edge above it), so adding a
// message costs O(log n) however long the history is, and every earlier version stays valid for
// the readers that hold it.
import type { Message } from "../service/types";
import type { ChatMessages } from "./types";

/** Messages per leaf; the most a change copies at the bottom. */
export const LEAF_SIZE = 32;
/** Children per inner node. */
export const BRANCH_SIZE = 32;

interface Leaf {
  readonly items: readonly Message[];
  readonly children?: undefined;
  readonly size: number;
}

interface Branch {
  readonly items?: undefined;
  readonly children: readonly Node[];
  readonly size: number;
}

type Node = Leaf | Branch;

const leaf = (items: readonly Message[]): Leaf => ({ items, size: items.length });

function branch(children: readonly Node[]): Branch {
  let size = 0;
  for (const child of children) size += child.size;
  return { children, size };
}

function chunks<T>(all: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < all.length; i += size) out.push(all.slice(i, i + size));
  return out;
}

/** Where position `index` falls among a branch's children: [child, index within it]. */
function locate(node: Branch, index: number): [number, number] {
  const children = node.children;
  let i = 0;
  while (i < children.length - 1 && index >= children[i].size) {
    index -= children[i].size;
    i++;
  }
  return [i, index];
}

/** Splits an overfull run: at the end when the new element went last (appends keep chunks full), else in halves. */
function cut<T>(all: T[], atEnd: boolean, max: number): [T[], T[]] {
  const at = atEnd ? max : all.length >> 1;
  return [all.slice(0, at), all.slice(at)];
}

/** `node` with `message` inserted at `index`: one node, or two when it overflowed. */
function insert(node: Node, index: number, message: Message): Node[] {
  if (node.items) {
    const items = node.items.slice();
    items.splice(index, 0, message);
    if (items.length <= LEAF_SIZE) return [leaf(items)];
    return cut(items, index === node.items.length, LEAF_SIZE).map(leaf);
  }
  // Past the last child goes into the last child.
  const [i, inner] =
    index >= node.size ? [node.children.length - 1, node.children[node.children.length - 1].size] : locate(node, index);
  const parts = insert(node.children[i], inner, message);
  const children = node.children.slice();
  children.splice(i, 1, ...parts);
  if (children.length <= BRANCH_SIZE) return [{ children, size: node.size + 1 }];
  return cut(children, parts.length > 1 && i === node.children.length - 1, BRANCH_SIZE).map(branch);
}

function replace(node: Node, index: number, message: Message): Node {
  if (node.items) {
    const items = node.items.slice();
    items[index] = message;
    return leaf(items);
  }
  const [i, inner] = locate(node, index);
  const children = node.children.slice();
  children[i] = replace(children[i], inner, message);
  return { children, size: node.size };
}

/** `node` without position `index`; null when nothing is left of it. */
function removeAt(node: Node, index: number): Node | null {
  if (node.items) {
    if (node.items.length === 1) return null;
    const items = node.items.slice();
    items.splice(index, 1);
    return leaf(items);
  }
  const [i, inner] = locate(node, index);
  const child = removeAt(node.children[i], inner);
  const children = node.children.slice();
  if (child) children[i] = child;
  else children.splice(i, 1);
  return children.length === 0 ? null : { children, size: node.size - 1 };
}

function collect(node: Node, from: number, to: number, out: Message[]): void {
  if (node.items) {
    for (let i = from; i < to; i++) out.push(node.items[i]);
    return;
  }
  for (const child of node.children) {
    if (from >= to) return;
    if (from < child.size) collect(child, from, Math.min(to, child.size), out);
    from = Math.max(0, from - child.size);
    to -= child.size;
  }
}

/** Whether `a` comes before `b` in time: by `created_at`, then by `id`. */
function earlier(a: Message, b: Message): boolean {
  return a.created_at < b.created_at || (a.created_at === b.created_at && a.id < b.id);
}

function positionIn(root: Node | null, index: number): Message | undefined {
  if (!root || index < 0 || index >= root.size) return undefined;
  let node = root;
  while (!node.items) {
    const [i, inner] = locate(node, index);
    node = node.children[i];
    index = inner;
  }
  return node.items[index];
}

/** The first position in `root` whose message is not before `key` in time (or, `after`, comes after it). */
function timeBound(root: Node | null, key: Message, after: boolean): number {
  let lo = 0;
  let hi = root ? root.size : 0;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const m = positionIn(root, mid) as Message;
    const before = after ? !earlier(key, m) : earlier(m, key);
    if (before) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function insertInto(root: Node | null, index: number, message: Message): Node {
  if (!root) return leaf([message]);
  const parts = insert(root, index, message);
  return parts.length === 1 ? parts[0] : branch(parts);
}

function removeFrom(root: Node, index: number): Node | null {
  let out = removeAt(root, index);
  // A root of one child gives its place to that child.
  while (out && out.children && out.children.length === 1) out = out.children[0];
  return out;
}

/**
 * `all` sorted in time. Messages a clock puts a little out of order move only a few places, so an
 * insertion sort does it in about one pass; past a bounded amount of moving it sorts outright.
 */
function inTime(all: Message[]): Message[] {
  let budget = 8 * all.length;
  for (let i = 1; i < all.length; i++) {
    const m = all[i];
    let j = i - 1;
    while (j >= 0 && earlier(m, all[j])) {
      all[j + 1] = all[j];
      j--;
      if (--budget < 0) {
        all[j + 1] = m;
        return all.sort((a, b) => (earlier(a, b) ? -1 : earlier(b, a) ? 1 : 0));
      }
    }
    all[j + 1] = m;
  }
  return all;
}

function build(list: readonly Message[]): Node | null {
  if (list.length === 0) return null;
  let level: Node[] = chunks(list, LEAF_SIZE).map(leaf);
  while (level.length > 1) level = chunks(level, BRANCH_SIZE).map(branch);
  return level[0];
}

/**
 * The messages of a history in the order the list shows them: by id, as the service numbers them,
 * until a new message comes that was written after every other but is numbered below some (ids out
 * of step with time, such as a burst of far higher ones). From then on they go in the order they
 * were written (by `created_at`, then `id`), so that it and the ones after it come last.
 */
export class Timeline {
  constructor(
    private readonly history: MessageHistory,
    /** The messages in time order, or null to read the history by id. */
    private readonly byTime: Node | null,
  ) {}

  get length(): number {
    return this.history.length;
  }

  at(index: number): Message | undefined {
    return this.byTime ? positionIn(this.byTime, index) : this.history.at(index);
  }

  get(id: number): Message | undefined {
    return this.history.get(id);
  }

  /** The first position whose message is not before `key` (with `after`: comes after it). */
  bound(key: Message, after = false): number {
    if (this.byTime) return timeBound(this.byTime, key, after);
    return this.history.lowerBound(after ? key.id + 1 : key.id);
  }

  /** The position of the message with this id, or -1. */
  indexOf(id: number): number {
    const m = this.history.get(id);
    return m ? this.bound(m) : -1;
  }
}

/** One chat's loaded messages, ascending by `id`, each `id` once. Every change returns a new history. */
export class MessageHistory {
  static readonly empty = new MessageHistory(null, null);

  #array: Message[] | undefined;
  #timeline: Timeline | undefined;

  /** `byTime` holds the messages in time order once the list shows them so (see `Timeline`), else null. */
  private constructor(
    private readonly root: Node | null,
    private readonly byTime: Node | null,
  ) {}

  /** A history of these records; the list must ascend by `id`. */
  static of(list: readonly Message[]): MessageHistory {
    return list.length === 0 ? MessageHistory.empty : new MessageHistory(build(list), null);
  }

  /** The messages in the order the list shows them. */
  get timeline(): Timeline {
    return (this.#timeline ??= new Timeline(this, this.byTime));
  }

  get length(): number {
    return this.root ? this.root.size : 0;
  }

  /** The message at position `index` (0 is the oldest), or undefined outside the history. */
  at(index: number): Message | undefined {
    return positionIn(this.root, index);
  }

  first(): Message | undefined {
    return this.at(0);
  }

  last(): Message | undefined {
    return this.at(this.length - 1);
  }

  /** The position of the first message whose id is at least `id` (`length` when there is none). */
  lowerBound(id: number): number {
    let lo = 0;
    let hi = this.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if ((this.at(mid) as Message).id < id) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** The position of the message with this id, or -1. */
  indexOf(id: number): number {
    const at = this.lowerBound(id);
    return at < this.length && (this.at(at) as Message).id === id ? at : -1;
  }

  get(id: number): Message | undefined {
    const at = this.indexOf(id);
    return at < 0 ? undefined : this.at(at);
  }

  /** The record put in by id: added in its place, or replacing the one with its id. */
  upsert(message: Message): MessageHistory {
    if (!this.root) return new MessageHistory(leaf([message]), null);
    const last = this.last() as Message;
    const at = last.id < message.id ? this.length : this.lowerBound(message.id);
    if (at < this.length && (this.at(at) as Message).id === message.id) return this.replaceAt(at, message);
    const root = insertInto(this.root, at, message);
    if (this.byTime)
      return new MessageHistory(root, insertInto(this.byTime, timeBound(this.byTime, message, false), message));
    // Numbered below others, yet written after the newest: from now on the list goes by time.
    const turn = at < this.length && message.created_at >= last.created_at;
    return new MessageHistory(root, turn ? build(inTime(new MessageHistory(root, null).slice())) : null);
  }

  /** Every record of `records` put in by id; a later record of the same id wins. */
  merge(records: readonly Message[]): MessageHistory {
    if (records.length === 0) return this;
    if (!this.root) {
      const byId = new Map<number, Message>();
      for (const record of records) byId.set(record.id, record);
      return MessageHistory.of(Array.from(byId.values()).sort((a, b) => a.id - b.id));
    }
    return records.reduce<MessageHistory>((out, record) => out.upsert(record), this);
  }

  /** The history with the message at `index` replaced. */
  replaceAt(index: number, message: Message): MessageHistory {
    if (!this.root || index < 0 || index >= this.root.size) throw new RangeError(`no message at ${index}`);
    const root = replace(this.root, index, message);
    if (!this.byTime) return new MessageHistory(root, null);
    const old = this.at(index) as Message;
    const rest = removeFrom(this.byTime, timeBound(this.byTime, old, false));
    return new MessageHistory(root, insertInto(rest, timeBound(rest, message, false), message));
  }

  /** The history without the message with this id; the same history when it is not there. */
  remove(id: number): MessageHistory {
    const at = this.indexOf(id);
    if (at < 0 || !this.root) return this;
    const old = this.at(at) as Message;
    const root = removeFrom(this.root, at);
    if (!root) return MessageHistory.empty;
    const byTime = this.byTime ? removeFrom(this.byTime, timeBound(this.byTime, old, false)) : null;
    return new MessageHistory(root, byTime);
  }

  /** The messages at positions [from, to), oldest first. */
  slice(from = 0, to = this.length): Message[] {
    const out: Message[] = [];
    from = Math.max(0, from);
    to = Math.min(this.length, to);
    if (this.root && from < to) collect(this.root, from, to, out);
    return out;
  }

  /** All messages, oldest first; built once per history and shared, so never change it. */
  toArray(): Message[] {
    return (this.#array ??= this.slice());
  }

  *[Symbol.iterator](): IterableIterator<Message> {
    const walk = function* (node: Node): Generator<Message> {
      if (node.items) yield* node.items;
      else for (const child of node.children) yield* walk(child);
    };
    if (this.root) yield* walk(this.root);
  }
}

/** A chat's loaded messages held as a `MessageHistory`; `list` is built from it when first read. */
export class LoadedMessages implements ChatMessages {
  constructor(
    readonly history: MessageHistory,
    readonly hasMore: boolean,
    readonly loading: boolean,
  ) {}

  get list(): Message[] {
    return this.history.toArray();
  }
}

const fromLists = new WeakMap<readonly Message[], MessageHistory>();

/** The history of a chat's entry, whether the controller wrote it or it was set as a plain list. */
export function historyOf(messages: ChatMessages): MessageHistory {
  if (messages instanceof LoadedMessages) return messages.history;
  let history = fromLists.get(messages.list);
  if (!history) {
    history = MessageHistory.of(messages.list);
    fromLists.set(messages.list, history);
  }
  return history;
}

/** A chat's entry over `history`. */
export function loadedMessages(history: MessageHistory, hasMore: boolean, loading: boolean): ChatMessages {
  return new LoadedMessages(history, hasMore, loading);
}
