// Benchmark: `message.new` frames applied through AppController.onEvent into a store with 200 chats
// (20 of them with a loaded history of 200 messages, one open and focused), beside JSON.parse of the
// same frames. First 10,000 frames spread over all chats, then, at each size, every frame into one
// loaded chat that is not open, and into the open, focused chat (its history grows by every frame).
// Each frame also goes through the socket's boundary check (`checkFrame`) as it does in the page.
// Prints the times, µs per frame and the ratio to JSON.parse, with the checks and without them
// (goal: checks + onEvent ≤ 3 × parse).
//
//   npx tsx bench/controller/bench.ts [frames] [rounds] [sizes, comma-separated]
import { performance } from "node:perf_hooks";
import { buildSettings } from "../../build-settings";

(globalThis as Record<string, unknown>).__VYNTRA_SETTINGS__ = buildSettings();

const FRAMES = Number(process.argv[2] ?? 10_000);
const ROUNDS = Number(process.argv[3] ?? 7);
const SIZES = (process.argv[4] ?? "1000,10000,100000").split(",").map(Number);
const CHATS = 200;
const LOADED = 20;
const ME = 1;

const { AppStore } = await import("../../web/state/store");
const { AppController } = await import("../../web/state/controller/AppController");
const { checkFrame } = await import("../../web/service/validate");
type Chat = import("../../web/service/types").Chat;
type Message = import("../../web/service/types").Message;
type User = import("../../web/service/types").User;
type ChatMessages = import("../../web/state/types").ChatMessages;

function message(id: number, chatId: number, sender: number, body: string): Message {
  return {
    id,
    chat_id: chatId,
    sender_id: sender,
    kind: "text",
    body,
    created_at: 1_767_000_000_000 + id,
    deleted: false,
    reply_to: null,
    reactions: {},
  };
}

function setUp() {
  const store = new AppStore();
  let notifications = 0;
  const doc = { title: "" };
  const c = new AppController({
    store,
    api: { baseUrl: "https://bench.invalid", fetch: async () => new Response("{}") },
    createSocket: () => ({ start() {}, stop() {}, send() {} }),
    bridge: {
      setWindowTitle: (t) => void (doc.title = t),
      requestAttention: () => {},
      sendNotification: () => void notifications++,
      updateUnreadBadge: () => {},
    },
    sounds: { playMessageSound() {}, playMentionSound() {} },
    tokenStore: { read: async () => null, write: async () => {}, remove: async () => {} },
    window: null,
    viewer: false,
    document: doc,
    readToken: false,
  });
  const users: Record<number, User> = {};
  for (let id = 1; id <= 50; id++)
    users[id] = { id, nick: "user" + id, name: id % 2 ? "Пользователь " + id : "", status: "", online: id % 3 === 0 };
  const chats: Record<number, Chat> = {};
  const messages: Record<number, ChatMessages> = {};
  let nextId = 1;
  for (let id = 1; id <= CHATS; id++) {
    const group = id % 4 === 0;
    const members = group ? [ME, 2 + (id % 40), 3 + (id % 40), 4 + (id % 40)] : [ME, 2 + (id % 48)];
    const last = message(nextId++, id, members[1], "последнее сообщение " + id);
    chats[id] = {
      id,
      kind: group ? "group" : "direct",
      title: group ? "Группа " + id : "",
      members,
      owner: ME,
      avatar: "",
      created_at: 0,
      last_message: last,
      last_read: last.id,
      unread: 0,
      reads: {},
    };
    if (id <= LOADED) {
      const list: Message[] = [];
      for (let k = 0; k < 200; k++)
        list.push(message(nextId++, id, members[1 + (k % (members.length - 1))], "история " + k));
      list.push(last);
      list.sort((a, b) => a.id - b.id);
      messages[id] = { list, hasMore: true, loading: false };
    }
  }
  store.set({ me: users[ME], users, chats, messages, currentChat: 1, focused: true });
  return { c, store, nextId, notifications: () => notifications, chats, doc };
}

/** `count` frames, each into the chat `into` gives (random when it gives null). */
function frames(firstId: number, chats: Record<number, Chat>, count: number, into: () => number | null): string[] {
  const out: string[] = [];
  let seed = 12345;
  const rand = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
  for (let i = 0; i < count; i++) {
    const chatId = into() ?? 1 + Math.floor(rand() * CHATS);
    const members = chats[chatId].members;
    const sender = members[1 + Math.floor(rand() * (members.length - 1))];
    const text =
      i % 50 === 0
        ? "эй, @user1, посмотри"
        : "сообщение номер " + i + " с немного более длинным текстом, как в живом чате";
    out.push(JSON.stringify({ type: "message.new", data: message(firstId + i, chatId, sender, text) }));
  }
  return out;
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function run(count: number, rounds: number, into: () => number | null) {
  const parseTimes: number[] = [];
  const checkTimes: number[] = [];
  const applyTimes: number[] = [];
  let last: ReturnType<typeof setUp> | null = null;
  for (let round = 0; round < rounds; round++) {
    const env = setUp();
    const texts = frames(env.nextId, env.chats, count, into);
    let t = performance.now();
    const parsed = texts.map((text) => JSON.parse(text) as { type: string; data?: unknown });
    parseTimes.push(performance.now() - t);
    t = performance.now();
    const checked = parsed.map((frame) => checkFrame(frame));
    checkTimes.push(performance.now() - t);
    if (checked.includes(null)) throw new Error("a frame failed its check");
    t = performance.now();
    for (const frame of checked) env.c.onEvent(frame!);
    applyTimes.push(performance.now() - t);
    last = env;
  }
  return { parse: median(parseTimes), check: median(checkTimes), apply: median(applyTimes), env: last! };
}

const perFrame = (total: number, count: number) => ((total / count) * 1000).toFixed(2) + " µs/frame";

const perSecond = (total: number, count: number) => Math.round(count / total).toLocaleString("en") + "k frames/s";

const { parse, check, apply, env } = run(FRAMES, ROUNDS, () => null);
const s = env.store.get();
let unread = 0;
for (const key in s.chats) unread += s.chats[key].unread;
console.log(`frames ${FRAMES}, chats ${CHATS} (${LOADED} with 200 loaded messages), rounds ${ROUNDS} (median)`);
console.log(`JSON.parse      ${parse.toFixed(2)} ms  (${perFrame(parse, FRAMES)})`);
console.log(`checkFrame      ${check.toFixed(2)} ms  (${perFrame(check, FRAMES)})`);
console.log(`onEvent         ${apply.toFixed(2)} ms  (${perFrame(apply, FRAMES)})`);
console.log(
  `through the checks ${perSecond(parse + check, FRAMES)} (JSON.parse + checkFrame), parse alone ${perSecond(parse, FRAMES)}`,
);
const title = unread > 0 ? `Vyntra (${unread})` : "Vyntra";
if (env.doc.title !== title) throw new Error(`title ${env.doc.title} differs from the recounted ${title}`);
console.log(
  `check: unread total ${unread} (title "${env.doc.title}"), notifications ${env.notifications()}, open chat history ${s.messages[1].list.length}`,
);
console.log(
  `(checkFrame + onEvent) / JSON.parse ratio ${((check + apply) / parse).toFixed(2)}; without the checks ${(apply / parse).toFixed(2)}`,
);

for (const [name, chatId] of [
  ["one loaded chat, not open", 2],
  ["the open, focused chat", 1],
] as const) {
  for (const count of SIZES) {
    // Fewer rounds for the long runs, so that a quadratic cost still ends.
    const rounds = count >= 100_000 ? Math.min(ROUNDS, 3) : ROUNDS;
    const r = run(count, rounds, () => chatId);
    const held = r.env.store.get().messages[chatId].list.length;
    if (held !== 201 + count) throw new Error(`chat ${chatId} holds ${held} messages, expected ${201 + count}`);
    console.log(
      `${name}, ${count} frames: checkFrame + onEvent ${perFrame(r.check + r.apply, count)} (onEvent ${perFrame(r.apply, count)}), JSON.parse ${perFrame(r.parse, count)}, ratio ${((r.check + r.apply) / r.parse).toFixed(2)} (without the checks ${(r.apply / r.parse).toFixed(2)})`,
    );
  }
}
