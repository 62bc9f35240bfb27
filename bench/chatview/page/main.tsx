// The real chat view over a store filled in place: no service, no socket.
import { createRoot } from "react-dom/client";
import type { Chat, Message, User } from "../../../web/service/types";
import { ChatView } from "../../../web/chat/ChatView";
import { applyMessage } from "../../../web/state/controller/reducers";
import { appStore } from "../../../web/state/store";
import { useAppStore } from "../../../web/state/useAppStore";
import "../../../web/shell/styles.css";

const users: User[] = [
  { id: 1, nick: "alice", name: "Алиса", status: "", online: true },
  { id: 2, nick: "bob", name: "Боб", status: "", online: true },
  { id: 3, nick: "carol", name: "", status: "", online: false },
];

const words = "привет как дела сегодня завтра встреча проект файл готово посмотри отлично спасибо договорились".split(
  " ",
);

let nextId = 1;
function message(chatId: number, i: number, at: number, members: number[]): Message {
  const sender = members[(i * 7) % members.length];
  const length = 3 + ((i * 13) % 25);
  const text = Array.from({ length }, (_, k) => words[(i + k * 3) % words.length]).join(" ");
  const id = nextId++;
  return {
    id,
    chat_id: chatId,
    sender_id: sender,
    kind: "text",
    body: i % 11 === 0 ? "@bob " + text : text,
    created_at: at,
    deleted: false,
    reply_to: i % 17 === 5 && id > 3 ? id - 3 : null,
    reactions: i % 9 === 0 ? { "👍": [1, 2] } : {},
  };
}

function chat(id: number, kind: Chat["kind"], members: number[], title = ""): Chat {
  return {
    id,
    kind,
    title,
    members,
    owner: 1,
    avatar: "",
    created_at: 0,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: { 2: 0, 3: 0 },
  };
}

function history(chatId: number, count: number, members: number[]): Message[] {
  // Spread over days, a few messages a minute, so that runs and day separators both occur.
  const start = Date.now() - count * 90_000;
  return Array.from({ length: count }, (_, i) =>
    message(chatId, i, start + i * 90_000 + ((i * 37) % 5) * 60_000, members),
  );
}

function lastLoaded(chatId: number): Message {
  const list = appStore.get().messages[chatId].list;
  return list[list.length - 1];
}

function App() {
  const open = useAppStore((s) => (s.currentChat === null ? null : (s.chats[s.currentChat] ?? null)));
  return (
    <div className="app">
      <main className="main">{open && <ChatView chat={open} />}</main>
    </div>
  );
}

const painted = () =>
  new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));

const bench = {
  setup(big: number, small: number) {
    const bigChat = chat(10, "direct", [1, 2]);
    const smallChat = chat(20, "group", [1, 2, 3], "Команда");
    appStore.set({
      me: users[0],
      users: Object.fromEntries(users.map((u) => [u.id, u])),
      chats: { 10: bigChat, 20: smallChat },
      messages: {
        10: { list: history(10, big, [1, 2]), hasMore: false, loading: false },
        20: { list: history(20, small, [1, 2, 3]), hasMore: false, loading: false },
      },
      currentChat: null,
      status: "online",
    });
  },
  /** Opens a chat; ms until the frame with it was painted. */
  async open(chatId: number): Promise<number> {
    await painted();
    const t0 = performance.now();
    appStore.set({ currentChat: chatId });
    return (await painted()) - t0;
  },
  /** One new message at the end of the open chat, written as the controller writes it; ms until committed and until painted. */
  async append(): Promise<{ commit: number; paint: number }> {
    await painted();
    const chatId = appStore.get().currentChat as number;
    const last = appStore.get().chats[chatId].last_message ?? lastLoaded(chatId);
    const m = message(chatId, nextId, last.created_at + 30_000, [1, 2]);
    const list = document.querySelector(".messages") as HTMLElement;
    let commit = 0;
    const seen = new MutationObserver(() => {
      if (commit === 0) commit = performance.now();
    });
    seen.observe(list, { childList: true, subtree: true });
    const t0 = performance.now();
    appStore.set((s) => applyMessage(s, m, false, true));
    const paint = (await painted()) - t0;
    await Promise.resolve();
    seen.disconnect();
    const bottom = list.scrollHeight - list.scrollTop - list.clientHeight;
    if (bottom > 2) throw new Error("the list did not follow the new message: " + bottom);
    if (!list.querySelector(`[data-id="${m.id}"]`)) throw new Error("the new message is not shown");
    return { commit: commit - t0, paint };
  },
  /** Scrolls the open list upward by `step` px a frame; the intervals between frames. */
  scroll(frames: number, step: number): Promise<number[]> {
    const list = document.querySelector(".messages") as HTMLElement;
    const gaps: number[] = [];
    return new Promise((resolve) => {
      let last = performance.now();
      let left = frames;
      const tick = (now: number) => {
        gaps.push(now - last);
        last = now;
        list.scrollTop = Math.max(0, list.scrollTop - step);
        if (--left > 0) requestAnimationFrame(tick);
        else resolve(gaps.slice(1));
      };
      requestAnimationFrame(tick);
    });
  },
  /** A change of one attribute outside the list; ms until its frame was painted (the floor of `append`'s painted time). */
  async idle(): Promise<number> {
    await painted();
    const t0 = performance.now();
    document.body.dataset.tick = String(t0);
    return (await painted()) - t0;
  },
  /** Message rows in the document. */
  rows: () => document.querySelectorAll(".messages [data-id]").length,
  /** Elements in the document. */
  nodes: () => document.getElementsByTagName("*").length,
  /** Whether the newest loaded message is shown at the bottom of the list. */
  newestShown(): boolean {
    const chatId = appStore.get().currentChat as number;
    const el = document.querySelector(`.messages [data-id="${lastLoaded(chatId).id}"]`);
    const list = document.querySelector(".messages") as HTMLElement;
    return el !== null && list.scrollHeight - list.scrollTop - list.clientHeight <= 2;
  },
};

(window as unknown as { __bench: typeof bench }).__bench = bench;
createRoot(document.getElementById("root") as HTMLElement).render(<App />);
