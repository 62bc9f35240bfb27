import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat, User } from "../service/types";
import { appStore } from "../state/store";
import type { CallState, Participant } from "../state/types";
import { newCallState } from "./callModel";

const calls = vi.hoisted(() => ({
  toggleMute: vi.fn(async () => {}),
  toggleDeaf: vi.fn(async () => {}),
  hangup: vi.fn(async () => {}),
  accept: vi.fn(async () => {}),
  decline: vi.fn(async () => {}),
  setVolume: vi.fn(),
}));
const openChat = vi.hoisted(() => vi.fn(async () => {}));
vi.mock("../state/controller/instance", () => ({ controller: { calls, openChat, api: {} } }));

const { CallBar } = await import("./CallBar");
const { IncomingCallOverlay } = await import("./IncomingCallOverlay");
const { VoiceRoomPanel } = await import("./VoiceRoomPanel");

const user = (id: number, nick: string, name = ""): User => ({ id, nick, name, status: "", online: true });
const me = user(1, "me");
const bob = user(2, "bob", "Боб");
const group: Chat = { id: 6, kind: "group", title: "Команда", members: [1, 2, 3] } as Chat;
const p = (id: number, fields: Partial<Participant> = {}): Participant => ({
  id,
  speaking: false,
  muted: false,
  deaf: false,
  quality: "unknown",
  ...fields,
});
const inCall = (fields: Partial<CallState> = {}) => ({
  ...newCallState({ chatId: 6, kind: "group", call: null, phase: "active" }),
  startedAt: Date.now(),
  ...fields,
});

beforeEach(() => {
  appStore.reset();
  localStorage.clear();
  appStore.set({ me, users: { 1: me, 2: bob }, chats: { 6: group } });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});

describe("CallBar", () => {
  it("shows the call with its people and marks, and nothing without a call", () => {
    const { container } = render(<CallBar />);
    expect(container.innerHTML).toBe("");
    act(() =>
      appStore.set({
        call: inCall({
          participants: [p(1), p(2, { speaking: true, deaf: true, muted: true, quality: "lost" }), p(3)],
        }),
      }),
    );
    expect(container.querySelector(".callbar")?.className).toBe("callbar active");
    expect(container.querySelector(".callbar-name")?.textContent).toBe("🔊 Команда");
    expect(container.querySelector(".callbar-status")?.textContent).toBe("0:00");
    const speakers = container.querySelectorAll<HTMLButtonElement>(".speaker");
    expect(speakers[0].disabled).toBe(true);
    expect(speakers[1].className).toBe("speaker speaking");
    expect(speakers[1].title).toBe("Боб — громкость\nСвязь: пропала");
    expect(speakers[2].title).toBe("Кто-то — громкость");
    expect(speakers[1].querySelector(".muted-mark")?.getAttribute("title")).toBe("Звук выключен");
    const bars = speakers[1].querySelectorAll(".quality-mark rect");
    expect(Array.from(bars, (b) => b.getAttribute("opacity"))).toEqual(["0.3", "0.3", "0.3"]);
    expect(speakers[2].querySelector(".quality-mark")).toBeNull();
    fireEvent.click(container.querySelector(".callbar-title")!);
    expect(openChat).toHaveBeenCalledWith(6);
  });

  it("buttons follow mute and deafen and call the controller", () => {
    appStore.set({ call: inCall({ muted: true, deaf: true, error: "Нет доступа к микрофону" }) });
    render(<CallBar />);
    expect(document.querySelector(".callbar-status")?.textContent).toBe("Нет доступа к микрофону");
    fireEvent.click(screen.getByTitle("Включить микрофон (Ctrl+D)"));
    fireEvent.click(screen.getByTitle("Включить звук (Ctrl+Shift+D)"));
    fireEvent.click(screen.getByTitle("Завершить"));
    expect([calls.toggleMute, calls.toggleDeaf, calls.hangup].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    expect(screen.getByTitle("Включить микрофон (Ctrl+D)").className).toBe("round off");
  });

  it("Ctrl+D and Ctrl+Shift+D work from anywhere, only during a call, and the browser's action never runs", () => {
    render(<CallBar />);
    fireEvent.keyDown(window, { key: "d", ctrlKey: true });
    expect(calls.toggleMute).not.toHaveBeenCalled();
    act(() => appStore.set({ call: inCall() }));
    const input = document.body.appendChild(document.createElement("input"));
    const press = new KeyboardEvent("keydown", { key: "d", ctrlKey: true, bubbles: true, cancelable: true });
    input.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    fireEvent.keyDown(input, { key: "D", ctrlKey: true, shiftKey: true });
    expect([calls.toggleMute.mock.calls.length, calls.toggleDeaf.mock.calls.length]).toEqual([1, 1]);
    act(() => appStore.set({ call: null }));
    fireEvent.keyDown(window, { key: "d", ctrlKey: true });
    expect(calls.toggleMute).toHaveBeenCalledTimes(1);
    input.remove();
  });

  it("a participant's avatar opens the volume popup, a second press closes it, and so does the end of the call", () => {
    appStore.set({ call: inCall({ participants: [p(1), p(2)] }) });
    const { container } = render(<CallBar />);
    const bobButton = container.querySelectorAll<HTMLButtonElement>(".speaker")[1];
    fireEvent.click(bobButton);
    expect(container.querySelector(".volume-head")?.textContent).toBe("Боб100%");
    const reset = screen.getByText<HTMLButtonElement>("Как было (100%)");
    expect(reset.disabled).toBe(true);
    fireEvent.change(container.querySelector('input[type="range"]')!, { target: { value: "150" } });
    expect(calls.setVolume).toHaveBeenLastCalledWith(2, 1.5);
    expect(reset.disabled).toBe(false);
    fireEvent.click(reset);
    expect(calls.setVolume).toHaveBeenLastCalledWith(2, 1);
    fireEvent.click(bobButton);
    expect(container.querySelector(".volume-pop")).toBeNull();
    fireEvent.click(bobButton);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(container.querySelector(".volume-pop")).toBeNull();
    fireEvent.click(bobButton);
    act(() => appStore.set({ call: null }));
    act(() => appStore.set({ call: inCall({ participants: [p(1), p(2)] }) }));
    expect(container.querySelector(".volume-pop")).toBeNull();
  });
});

describe("IncomingCallOverlay", () => {
  it("shows the caller; a failed accept shows its text and both buttons work again", async () => {
    const ring = { id: 11, chat_id: 5, state: "ringing", caller_id: 2, callee_id: 1 };
    appStore.set({ incoming: { call: ring, from: bob } });
    calls.accept.mockRejectedValueOnce(Object.assign(new Error("busy"), { code: "busy" }));
    const { container } = render(<IncomingCallOverlay />);
    expect(container.querySelector(".overlay .incoming .incoming-name")?.textContent).toBe("Боб");
    expect(screen.getByText("звонит тебе").className).toBe("muted");
    const accept = screen.getByTitle<HTMLButtonElement>("Принять");
    await act(async () => fireEvent.click(accept));
    expect(container.querySelector(".error")?.textContent).not.toBe("");
    expect(accept.disabled).toBe(false);
    fireEvent.click(screen.getByTitle("Отклонить"));
    expect(calls.decline).toHaveBeenCalled();
    act(() => appStore.set({ incoming: { call: { ...ring, id: 12 }, from: bob } }));
    expect(container.querySelector(".error")).toBeNull();
    act(() => appStore.set({ incoming: null }));
    expect(container.innerHTML).toBe("");
  });
});

describe("VoiceRoomPanel", () => {
  it("an empty room says so and can be joined", () => {
    const onJoin = vi.fn();
    const { container } = render(<VoiceRoomPanel chat={group} onJoin={onJoin} />);
    expect(container.querySelector(".voice-panel")?.className).toBe("voice-panel");
    expect(screen.getByText("никого нет").className).toBe("muted small");
    fireEvent.click(screen.getByText("Войти"));
    expect(onJoin).toHaveBeenCalled();
  });

  it("members of a room the user is not in show without marks; joining is disabled during another call", () => {
    appStore.set({
      voice: { 6: [2, 3] },
      call: inCall({ chatId: 9, kind: "direct", participants: [p(1), p(2, { muted: true, quality: "good" })] }),
    });
    const { container } = render(<VoiceRoomPanel chat={group} onJoin={() => {}} />);
    expect(container.querySelector(".voice-panel")?.className).toBe("voice-panel live");
    expect(container.querySelectorAll(".voice-person")).toHaveLength(2);
    expect(container.querySelector(".muted-mark, .quality-mark")).toBeNull();
    expect(screen.getByText<HTMLButtonElement>("Войти").disabled).toBe(true);
  });

  it("in the room: the call's marks and 'Выйти'", () => {
    appStore.set({
      voice: { 6: [1, 2] },
      call: inCall({ participants: [p(1), p(2, { speaking: true, muted: true, quality: "good" })] }),
    });
    const { container } = render(<VoiceRoomPanel chat={group} onJoin={() => {}} />);
    const person = container.querySelectorAll(".voice-person")[1];
    expect(person.className).toBe("voice-person speaker speaking");
    expect(person.getAttribute("title")).toBe("Боб\nСвязь: хорошая");
    expect(person.querySelector(".muted-mark")?.getAttribute("title")).toBe("Микрофон выключен");
    fireEvent.click(screen.getByText("Выйти"));
    expect(calls.hangup).toHaveBeenCalled();
  });
});
