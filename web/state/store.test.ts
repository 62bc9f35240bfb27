import { describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { createElement } from "react";
import { AppStore, createInitialState, isDnd } from "./store";
import { mergeById } from "./mergeById";
import { useAppStore } from "./useAppStore";
import type { AppState } from "./types";
import type { Message, User } from "../service/types";

const user = (id: number, status: "" | "dnd" = ""): User => ({ id, nick: "u" + id, name: "", status, online: false });
const msg = (id: number, body = ""): Message => ({
  id,
  chat_id: 1,
  sender_id: 1,
  kind: "text",
  body,
  created_at: id,
  deleted: false,
  reply_to: null,
  reactions: {},
});

describe("AppStore", () => {
  it("starts from the initial state", () => {
    const focus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    expect(new AppStore().get()).toEqual({
      status: "connecting",
      me: null,
      users: {},
      chats: {},
      messages: {},
      typing: {},
      currentChat: null,
      voice: {},
      call: null,
      incoming: null,
      focused: true,
      update: null,
      pins: {},
      jump: null,
    });
    focus.mockReturnValue(false);
    expect(createInitialState().focused).toBe(false);
    expect(Object.keys(createInitialState())).toEqual([
      "status",
      "me",
      "users",
      "chats",
      "messages",
      "typing",
      "currentChat",
      "voice",
      "call",
      "incoming",
      "focused",
      "update",
      "pins",
      "jump",
    ]);
  });

  it("merges shallowly, keeps untouched slices by identity and returns the same record until the next write", () => {
    const store = new AppStore();
    const first = store.get();
    expect(store.get()).toBe(first);
    store.set({ users: { 1: user(1) } });
    const second = store.get();
    expect(second).not.toBe(first);
    expect(second.chats).toBe(first.chats);
    store.set({ users: { 2: user(2) } });
    expect(store.get().users).toEqual({ 2: user(2) }); // a named field is replaced whole
  });

  it("notifies every listener synchronously, in subscription order, also for an empty partial", () => {
    const store = new AppStore();
    const calls: string[] = [];
    const a = () => calls.push("a");
    store.subscribe(a);
    store.subscribe(() => calls.push("b"));
    store.subscribe(a); // held once, keeps its first place
    store.subscribe(() => calls.push("c"));
    store.set({});
    calls.push("returned");
    store.reset();
    expect(calls).toEqual(["a", "b", "c", "returned", "a", "b", "c"]);
  });

  it("a function partial sees every earlier write, including one made by a listener", () => {
    const store = new AppStore();
    store.subscribe(() => {
      if (store.get().currentChat === 1) store.set({ currentChat: 2 });
    });
    store.set({ currentChat: 1 });
    let seen: number | null = null;
    store.set((s) => {
      seen = s.currentChat;
      return { currentChat: (s.currentChat ?? 0) + 10 };
    });
    expect(seen).toBe(2);
    expect(store.get().currentChat).toBe(12);
  });

  it("a removed listener is not called again, removing twice is harmless, and removal mid-round skips it", () => {
    const store = new AppStore();
    const calls: string[] = [];
    let removeB = () => {};
    store.subscribe(() => {
      calls.push("a");
      removeB();
    });
    removeB = store.subscribe(() => calls.push("b"));
    const removeC = store.subscribe(() => calls.push("c"));
    removeC();
    removeC();
    store.set({});
    store.set({});
    expect(calls).toEqual(["a", "a"]);
  });

  it("reset gives a new initial record, reading focus again", () => {
    const store = new AppStore();
    store.set({ me: user(1), status: "online", jump: { chatId: 1, id: 2, at: 3 } });
    const focus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    store.reset();
    expect(store.get()).toEqual({ ...createInitialState(), focused: true });
    focus.mockReturnValue(false);
    store.reset();
    expect(store.get().focused).toBe(false);
  });

  it("isDnd needs a signed-in user whose status is dnd", () => {
    const s = createInitialState();
    expect(isDnd(s)).toBe(false);
    expect(isDnd({ ...s, me: user(1) })).toBe(false);
    expect(isDnd({ ...s, me: user(1, "dnd") })).toBe(true);
  });
});

describe("mergeById", () => {
  const ids = (list: { id: number }[]) => list.map((m) => m.id);

  it.each([
    [
      [3, 5],
      [4, 5],
      [3, 4, 5],
    ],
    [[9], [10], [9, 10]],
    [
      [10, 100],
      [9, 20],
      [9, 10, 20, 100],
    ],
    [[], [7, 2, 2], [2, 7]],
    [[1, 2], [], [1, 2]],
  ])("%j + %j gives %j", (existing, incoming, expected) => {
    expect(
      ids(
        mergeById(
          existing.map((i) => msg(i)),
          incoming.map((i) => msg(i)),
        ),
      ),
    ).toEqual(expected);
  });

  it("keeps the incoming record for a shared id and changes neither input", () => {
    const existing = [msg(3, "old3"), msg(5, "old5")];
    const incoming = [msg(4), msg(5, "new5")];
    const merged = mergeById(existing, incoming);
    expect(merged.find((m) => m.id === 5)?.body).toBe("new5");
    expect(merged[0]).toBe(existing[0]);
    expect(ids(existing)).toEqual([3, 5]);
    expect(existing[1].body).toBe("old5");
  });
});

describe("useAppStore", () => {
  it("redraws only when the selected value is no longer identical", () => {
    const store = new AppStore();
    const draws: (User | null)[] = [];
    function Me() {
      const me = useAppStore((s: AppState) => s.me, store);
      draws.push(me);
      return createElement("span", null, me ? me.nick : "none");
    }
    const view = render(createElement(Me));
    expect(view.container.textContent).toBe("none");
    act(() => store.set({ status: "online" }));
    expect(draws).toHaveLength(1);
    act(() => store.set({ me: user(4) }));
    expect(view.container.textContent).toBe("u4");
    expect(draws).toHaveLength(2);
    view.unmount();
  });

  it("a chat without history selects nothing", () => {
    const store = new AppStore();
    let seen: unknown = "unset";
    function History() {
      seen = useAppStore((s) => s.messages[7], store);
      return null;
    }
    render(createElement(History));
    expect(seen).toBeUndefined();
  });
});
