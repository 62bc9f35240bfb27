import {
  closeSync,
  existsSync,
  fsyncSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import {
  State,
  type CallRec,
  type ChatRec,
  type FileRec,
  type LoginLinkRec,
  type MessageRec,
  type SessionRec,
} from "./state";

// Keeps the service's data in a folder across restarts: state.json holds every record but the
// contents of files, which lie beside it in files/<id>. A snapshot is written (to a new file that
// then replaces the old one) at most once a second and only when something changed, so a killed
// service loses at most its last second.

const FORMAT = 1;
export const SNAPSHOT_INTERVAL_MS = 1000;

interface Snapshot {
  format: number;
  ids: State["ids"];
  users: {
    id: number;
    nick: string;
    name: string;
    avatar: string;
    status: "" | "dnd";
    salt: string;
    passwordHash: string;
  }[];
  sessions: [string, SessionRec][];
  chats: (Omit<ChatRec, "known" | "reads"> & { known: number[]; reads: [number, number][] })[];
  messages: (Omit<MessageRec, "reactions"> & { reactions: [string, number[]][] })[];
  chatMessages: [number, number[]][];
  files: (Omit<FileRec, "data" | "chats"> & { chats: number[] })[];
  calls: CallRec[];
  loginLinks: [string, LoginLinkRec][];
}

function snapshotOf(state: State): Snapshot {
  return {
    format: FORMAT,
    ids: { ...state.ids },
    users: [...state.users.values()].map((u) => ({
      id: u.id,
      nick: u.nick,
      name: u.name,
      avatar: u.avatar,
      status: u.status,
      salt: u.salt.toString("base64"),
      passwordHash: u.passwordHash.toString("base64"),
    })),
    sessions: [...state.sessions],
    chats: [...state.chats.values()].map((c) => ({ ...c, known: [...c.known], reads: [...c.reads] })),
    messages: [...state.messages.values()].map((m) => ({ ...m, reactions: [...m.reactions] })),
    chatMessages: [...state.chatMessages],
    files: [...state.files.values()].map(({ data: _data, ...f }) => ({ ...f, chats: [...f.chats] })),
    calls: [...state.calls.values()],
    loginLinks: [...state.loginLinks],
  };
}

class Damaged extends Error {}

function need(ok: boolean, what: string): asserts ok {
  if (!ok) throw new Damaged(what);
}

const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isString = (v: unknown): v is string => typeof v === "string";
const isNumbers = (v: unknown): v is number[] => Array.isArray(v) && v.every(isNumber);
const isPairs = (v: unknown): v is [unknown, unknown][] =>
  Array.isArray(v) && v.every((p) => Array.isArray(p) && p.length === 2);

function stateOf(snapshot: Snapshot, fileData: (id: string) => Buffer): State {
  need(typeof snapshot === "object" && snapshot !== null, "not an object");
  need(snapshot.format === FORMAT, `format ${String(snapshot.format)} is not ${FORMAT}`);
  const state = new State();
  const ids = snapshot.ids;
  need(
    typeof ids === "object" &&
      ids !== null &&
      Object.keys(state.ids).every((k) => isNumber((ids as Record<string, unknown>)[k])),
    "ids",
  );
  state.ids = { ...ids };
  need(Array.isArray(snapshot.users), "users");
  for (const u of snapshot.users) {
    need(isNumber(u.id) && isString(u.nick) && isString(u.salt) && isString(u.passwordHash), "a user");
    state.users.set(u.id, {
      ...u,
      salt: Buffer.from(u.salt, "base64"),
      passwordHash: Buffer.from(u.passwordHash, "base64"),
    });
  }
  need(isPairs(snapshot.sessions), "sessions");
  for (const [digest, s] of snapshot.sessions) {
    need(isString(digest) && isNumber(s.id) && state.users.has(s.userId), "a session");
    state.sessions.set(digest, s);
  }
  need(Array.isArray(snapshot.chats), "chats");
  for (const c of snapshot.chats) {
    need(isNumber(c.id) && isString(c.kind) && isNumbers(c.members) && isNumbers(c.known), "a chat");
    need(isNumbers(c.pins) && isPairs(c.reads), "a chat");
    state.chats.set(c.id, { ...c, known: new Set(c.known), reads: new Map(c.reads) });
  }
  need(Array.isArray(snapshot.messages), "messages");
  for (const m of snapshot.messages) {
    need(isNumber(m.id) && state.chats.has(m.chat_id) && isString(m.body) && isPairs(m.reactions), "a message");
    state.messages.set(m.id, { ...m, reactions: new Map(m.reactions) });
  }
  need(isPairs(snapshot.chatMessages), "chat messages");
  for (const [chatId, list] of snapshot.chatMessages) {
    need(state.chats.has(chatId) && isNumbers(list), "a chat's messages");
    state.chatMessages.set(chatId, list);
  }
  for (const id of state.chats.keys()) if (!state.chatMessages.has(id)) state.chatMessages.set(id, []);
  need(Array.isArray(snapshot.files), "files");
  for (const f of snapshot.files) {
    need(isString(f.id) && /^[A-Za-z0-9_-]+$/.test(f.id) && isNumbers(f.chats), "a file");
    state.files.set(f.id, { ...f, data: fileData(f.id), chats: new Set(f.chats) });
  }
  need(Array.isArray(snapshot.calls), "calls");
  for (const call of snapshot.calls) {
    need(isNumber(call.id) && isString(call.state), "a call");
    // Nobody is in a call's room any more after a restart.
    state.calls.set(call.id, { ...call, state: "ended" });
  }
  need(isPairs(snapshot.loginLinks), "login links");
  for (const [key, link] of snapshot.loginLinks) {
    need(isString(key) && isNumber(link.expires_at), "a login link");
    state.loginLinks.set(key, link);
  }
  return state;
}

function writeDurably(path: string, data: string | Buffer): void {
  const temp = `${path}.new`;
  const fd = openSync(temp, "w", 0o600);
  try {
    writeFileSync(fd, data);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  renameSync(temp, path);
}

export class StateStore {
  readonly statePath: string;
  private readonly filesDir: string;
  private timer: NodeJS.Timeout | null = null;
  private lastWritten = "";
  /** File ids whose contents are on disk. */
  private written = new Set<string>();

  constructor(
    readonly dir: string,
    private readonly log: (line: string) => void,
  ) {
    this.statePath = join(dir, "state.json");
    this.filesDir = join(dir, "files");
  }

  /**
   * The kept state, or null when there is none yet. A state that cannot be read is moved aside
   * (state.json.damaged) with one line saying so, and null is returned: the service starts fresh.
   */
  load(): State | null {
    if (!existsSync(this.statePath)) return null;
    try {
      const text = readFileSync(this.statePath, "utf8");
      const state = stateOf(JSON.parse(text) as Snapshot, (id) => readFileSync(join(this.filesDir, id)));
      this.lastWritten = text;
      this.written = new Set(state.files.keys());
      return state;
    } catch (e) {
      const aside = `${this.statePath}.damaged`;
      const reason =
        e instanceof Damaged ? `bad ${e.message}` : e instanceof Error ? e.message.split("\n")[0] : String(e);
      try {
        renameSync(this.statePath, aside);
      } catch {
        // unreadable and immovable: the next snapshot replaces it
      }
      this.log(
        `dev service: the kept state in ${this.statePath} could not be read (${reason}); starting fresh (the old file is kept as ${aside})`,
      );
      return null;
    }
  }

  /** Writes the state now if it changed since the last snapshot. */
  save(state: State): void {
    const text = JSON.stringify(snapshotOf(state));
    if (text === this.lastWritten) return;
    mkdirSync(this.filesDir, { recursive: true, mode: 0o700 });
    for (const [id, file] of state.files) {
      if (this.written.has(id)) continue;
      writeDurably(join(this.filesDir, id), file.data);
      this.written.add(id);
    }
    writeDurably(this.statePath, text);
    this.lastWritten = text;
    // Contents that no record names any more (only once the snapshot without them is in place).
    for (const name of readdirSync(this.filesDir)) {
      if (state.files.has(name)) continue;
      rmSync(join(this.filesDir, name), { force: true });
      this.written.delete(name);
    }
  }

  /** Snapshots `current()` every second until `stop`. */
  start(current: () => State): void {
    this.timer = setInterval(() => {
      try {
        this.save(current());
      } catch (e) {
        this.log(`dev service: could not keep the state in ${this.dir}: ${e instanceof Error ? e.message : String(e)}`);
      }
    }, SNAPSHOT_INTERVAL_MS);
    this.timer.unref();
  }

  stop(final?: State): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    if (final) this.save(final);
  }
}
