import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../service/api";
import type { Chat, User } from "../service/types";
import { controller } from "../state/controller/instance";
import { appStore } from "../state/store";
import { errorText } from "./kit/errorText";

const parts = vi.hoisted(() => ({
  selection: null as { chatId: number; ids: number[] } | null,
  clearSelection: vi.fn(),
  composerAttach: vi.fn(),
}));

vi.mock("./overlays/selection", () => ({ useSelection: () => parts.selection, clearSelection: parts.clearSelection }));
vi.mock("./ComposerBus", () => ({ ComposerBus: { attach: parts.composerAttach } }));
vi.mock("./overlays/menus", () => ({ openUserMenu: vi.fn(), openChatMenu: vi.fn() }));
vi.mock("./overlays/PinBar", () => ({ PinBar: () => null }));
vi.mock("./overlays/SelectionBar", () => ({ SelectionBar: () => null }));
vi.mock("../calls/VoiceRoomPanel", () => ({ VoiceRoomPanel: () => null }));
vi.mock("../shell/GroupDialog", () => ({ GroupDialog: () => null }));
vi.mock("./MessageList", () => ({ MessageList: () => <div className="messages" /> }));
vi.mock("./Composer", () => ({ Composer: () => <div className="composer" /> }));

const { ChatView } = await import("./ChatView");

const users: Record<number, User> = {
  1: { id: 1, nick: "me", name: "Я", status: "", online: true },
  2: { id: 2, nick: "bob", name: "Боб", status: "", online: true },
};

const chat = (id: number, kind: Chat["kind"], members: number[]): Chat => ({
  id,
  kind,
  title: "Команда",
  members,
  owner: 1,
  avatar: "",
  created_at: 0,
  last_message: null,
  last_read: 0,
  unread: 0,
  reads: {},
});

beforeEach(() => {
  parts.selection = null;
  parts.clearSelection.mockClear();
  parts.composerAttach.mockClear();
  appStore.set({ me: users[1], users, typing: {}, call: null, currentChat: 10 });
});
afterEach(() => {
  cleanup();
  appStore.reset();
});

describe("ChatView", () => {
  it("shows a failed call start in the header, and nothing of it once another chat opens", async () => {
    const failure = new ApiError(409, "busy");
    vi.spyOn(controller.calls, "startDirect").mockRejectedValue(failure);
    const direct = chat(10, "direct", [1, 2]);
    const { rerender, container } = render(<ChatView chat={direct} />);
    expect(container.querySelector(".chat-head-sub")?.textContent).toBe("в сети");
    await act(async () => fireEvent.click(screen.getByTitle("Позвонить")));
    expect(container.querySelector(".chat-head .error.small")?.textContent).toBe(errorText(failure));

    appStore.set({ currentChat: 11 });
    rerender(<ChatView chat={chat(11, "group", [1, 2, 3])} />);
    expect(container.querySelector(".chat-head .error")).toBeNull();
    expect(container.querySelector(".chat-head-sub")?.textContent).toBe("3 участника");
    expect(screen.queryByTitle("Позвонить")).toBeNull();
    expect(screen.getByTitle("Участники").textContent).toBe("👥");
  });

  it("ends the selection on Esc, on a change of chat and when it goes away, and hides the composer meanwhile", () => {
    parts.selection = { chatId: 10, ids: [5] };
    const { rerender, unmount, container } = render(<ChatView chat={chat(10, "direct", [1, 2])} />);
    expect((container.querySelector(".composer")?.parentElement as HTMLElement).style.display).toBe("none");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(parts.clearSelection).toHaveBeenCalledTimes(1);
    rerender(<ChatView chat={chat(11, "direct", [1, 2])} />);
    expect(parts.clearSelection).toHaveBeenCalledTimes(2);
    // The selection belongs to the other chat now: no selecting mode here, Esc is left alone.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(parts.clearSelection).toHaveBeenCalledTimes(2);
    expect((container.querySelector(".composer")?.parentElement as HTMLElement).style.display).toBe("");
    unmount();
    expect(parts.clearSelection).toHaveBeenCalledTimes(3);
  });

  it("shows the drop zone only for files and hands every dropped file over in order", () => {
    const { container } = render(<ChatView chat={chat(10, "direct", [1, 2])} />);
    const pane = container.querySelector("section.chat") as HTMLElement;
    const files = [new File(["a"], "a.txt"), new File(["b"], "b.png")];
    const withFiles = { dataTransfer: { types: ["Files"], files, dropEffect: "none" } };
    fireEvent.dragEnter(pane, { dataTransfer: { types: ["text/plain"], files: [] } });
    expect(container.querySelector(".drop-zone")).toBeNull();
    fireEvent.dragEnter(pane, withFiles);
    expect(container.querySelector(".drop-zone")?.textContent).toBe("Отпусти, чтобы отправить");
    fireEvent.drop(pane, withFiles);
    expect(container.querySelector(".drop-zone")).toBeNull();
    expect(parts.composerAttach).toHaveBeenCalledWith(files);
  });
});
