import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat, User } from "../service/types";
import { appStore } from "../state/store";

// A stand-in controller with the session rules the root view relies on: `loggedIn` follows the
// token, a login sets `me`, and every sign-out (also a forced one before `ready`) resets the store.
const fake = vi.hoisted(() => {
  const state = { token: null as string | null };
  return {
    state,
    controller: {
      get loggedIn() {
        return state.token !== null;
      },
      start: vi.fn(),
      login: vi.fn(),
      logout: vi.fn(),
      openChat: vi.fn(async () => {}),
      jumpTo: vi.fn(async () => {}),
      setDnd: vi.fn(async () => {}),
      api: { search: vi.fn(async () => []) },
    },
  };
});

const firstRun = vi.hoisted(() => vi.fn(async () => {}));
vi.mock("../state/controller/instance", () => ({ controller: fake.controller }));
vi.mock("./firstRun", () => ({ enableStartAtLoginOnce: firstRun }));
vi.mock("../chat/ChatView", () => ({ ChatView: ({ chat }: { chat: Chat }) => <section>chat view {chat.id}</section> }));
vi.mock("../chat/overlays/OverlayHost", () => ({ OverlayHost: () => <div data-testid="overlay-host" /> }));
vi.mock("../chat/overlays/menus", () => ({ openChatMenu: () => null }));
vi.mock("../calls/CallBar", () => ({ CallBar: () => null }));
vi.mock("../calls/IncomingCallOverlay", () => ({ IncomingCallOverlay: () => null }));
vi.mock("./UpdateBanner", () => ({ UpdateBanner: () => null }));
vi.mock("./UpdateChecker", () => ({ UpdateChecker: () => null }));
vi.mock("./SettingsDialog", () => ({ SettingsDialog: () => null }));
vi.mock("./NewChatDialog", () => ({ NewChatDialog: () => null }));

const { RootView } = await import("./RootView");

const alice: User = { id: 1, nick: "alice", name: "Алиса", status: "", online: true };

function chat(id: number): Chat {
  return {
    id,
    kind: "group",
    title: "Команда",
    members: [1, 2],
    owner: 1,
    avatar: "",
    created_at: 1,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
  };
}

beforeEach(() => {
  fake.state.token = null;
  appStore.reset();
  fake.controller.start.mockClear();
  firstRun.mockClear();
  fake.controller.login.mockImplementation(async () => {
    fake.state.token = "t";
    appStore.set({ me: alice });
  });
  fake.controller.logout.mockImplementation(async () => {
    fake.state.token = null;
    appStore.reset();
  });
});
afterEach(cleanup);

/** Renders the root and lets its lazily loaded part arrive. */
async function mount() {
  const view = render(<RootView />);
  await act(async () => {
    await import("./RootParts");
    await new Promise((r) => setTimeout(r, 0));
  });
  return view;
}

const loginShown = () => screen.queryByRole("button", { name: "Войти" }) !== null;
const layoutShown = () => document.querySelector(".app .sidebar") !== null;

describe("root view", () => {
  it("shows the login screen without a session and the layout after a login", async () => {
    await mount();
    expect(loginShown()).toBe(true);
    await act(() => fake.controller.login("alice", "demo"));
    expect(layoutShown()).toBe(true);
    expect(loginShown()).toBe(false);
    // The overlay host is mounted above either screen.
    expect(screen.getByTestId("overlay-host")).toBeTruthy();
  });

  it("returns to the login screen when a stored session ends before the first ready", async () => {
    fake.state.token = "stored";
    await mount();
    expect(layoutShown()).toBe(true);
    expect(screen.getByText("подключаемся…")).toBeTruthy();
    // The service refuses the stored token: a forced sign-out, no `me` was ever set.
    await act(() => fake.controller.logout(true));
    expect(loginShown()).toBe(true);
    expect(screen.queryByText("подключаемся…")).toBeNull();
  });

  it("calls start and the first-run step once, however often it redraws", async () => {
    fake.state.token = "stored";
    const view = await mount();
    act(() => appStore.set({ status: "online", me: alice }));
    view.rerender(<RootView />);
    expect(fake.controller.start).toHaveBeenCalledTimes(1);
    expect(firstRun).toHaveBeenCalledTimes(1);
  });

  it("shows the placeholder when the open chat has no record, the chat view when it has", async () => {
    fake.state.token = "stored";
    act(() => appStore.set({ me: alice, chats: { 5: chat(5) }, currentChat: 5 }));
    await mount();
    expect(screen.getByText("chat view 5")).toBeTruthy();
    act(() => appStore.set({ chats: {} }));
    expect(screen.queryByText("chat view 5")).toBeNull();
    expect(screen.getByText("Выбери чат слева или начни новый")).toBeTruthy();
  });
});
