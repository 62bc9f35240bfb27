import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat, Message, User } from "../../service/types";

const fake = vi.hoisted(() => ({
  controller: {
    // The store arrives later; the hoisted literal must not narrow it to null.
    // eslint-disable-next-line @typescript-eslint/no-unnecessary-type-assertion
    store: null as unknown,
    forward: vi.fn(async (_id: number, _chat: number) => {}),
    openChat: vi.fn(async (_id: number) => {}),
  },
}));
vi.mock("../../state/controller/instance", async () => {
  const { appStore } = await import("../../state/store");
  fake.controller.store = appStore;
  return { controller: fake.controller };
});
vi.mock("../../state/files/instance", () => ({ fileUrl: vi.fn(), copyImageFile: vi.fn(), saveImageFile: vi.fn() }));

const { appStore } = await import("../../state/store");
const { OverlayHost } = await import("./OverlayHost");
const { openForwardDialog } = await import("./dialogs");
const { forwardTargets } = await import("./forwardModel");
const { closeOverlay, openMenu, overlayStore } = await import("./overlayStore");

const me: User = { id: 1, nick: "alice", name: "Алиса", status: "", online: true };
const bob: User = { id: 2, nick: "bob", name: "Боб", status: "", online: false };

function msg(id: number, created_at = 1, chat_id = 12): Message {
  return {
    id,
    chat_id,
    sender_id: 1,
    kind: "text",
    body: "m" + id,
    created_at,
    deleted: false,
    reply_to: null,
    reactions: {},
  };
}
function chat(id: number, kind: Chat["kind"], title: string, created_at: number, last?: number): Chat {
  return {
    id,
    kind,
    title,
    members: kind === "direct" ? [1, 2] : [1],
    owner: 1,
    avatar: "",
    created_at,
    last_message: last === undefined ? null : msg(100 + id, last, id),
    last_read: 0,
    unread: 0,
    reads: {},
  };
}

beforeEach(() => {
  vi.clearAllMocks();
  appStore.reset();
  appStore.set({
    me,
    users: { 1: me, 2: bob },
    chats: {
      13: chat(13, "group", "Альфа", 5, 200),
      12: chat(12, "group", "Команда", 200),
      11: chat(11, "direct", "", 1, 300),
      50: chat(50, "saved", "", 1),
    },
  });
  act(() => closeOverlay());
});
afterEach(cleanup);

const titles = () =>
  Array.from(document.querySelectorAll(".forward-list .chat-item .chat-title")).map((e) => e.textContent);

describe("forward targets", () => {
  it("puts the saved chat first, then the newest; equal times by ascending id", () => {
    expect(forwardTargets(appStore.get(), "").map((t) => t.title)).toEqual(["Избранное", "Боб", "Команда", "Альфа"]);
  });
  it("filters by the trimmed text in any case", () => {
    expect(forwardTargets(appStore.get(), "  кОМ ").map((t) => t.title)).toEqual(["Команда"]);
    expect(forwardTargets(appStore.get(), "zzz")).toEqual([]);
  });
});

describe("ForwardDialog", () => {
  it("shows its heading, the filter and the chats; an empty result says so", () => {
    render(<OverlayHost />);
    act(() => openForwardDialog(msg(5)));
    expect(screen.getByRole("heading").textContent).toBe("Переслать");
    const filter = screen.getByPlaceholderText("Кому");
    expect(document.activeElement).toBe(filter);
    expect(titles()).toEqual(["Избранное", "Боб", "Команда", "Альфа"]);
    expect(document.querySelectorAll(".forward-list .group-mark")).toHaveLength(2);
    fireEvent.change(filter, { target: { value: "zzz" } });
    expect(screen.getByText("Ничего не нашлось").className).toBe("muted small");

    act(() => openForwardDialog([msg(5), msg(6), msg(7)]));
    expect(screen.getByRole("heading").textContent).toBe("Переслать 3 сообщения");
  });

  it("forwards in ascending id order, then closes, runs the action and opens the chat", async () => {
    render(<OverlayHost />);
    const done = vi.fn();
    act(() => openForwardDialog([msg(12), msg(5), msg(9)], done));
    await act(async () => fireEvent.click(screen.getByText("Боб")));
    expect(fake.controller.forward.mock.calls).toEqual([
      [5, 11],
      [9, 11],
      [12, 11],
    ]);
    expect(overlayStore.get()).toBeNull();
    expect(done).toHaveBeenCalledTimes(1);
    expect(fake.controller.openChat).toHaveBeenCalledWith(11);
  });

  it("stops at the first failure, stays open, and a second choice forwards the whole list again", async () => {
    render(<OverlayHost />);
    const done = vi.fn();
    fake.controller.forward.mockResolvedValueOnce().mockRejectedValueOnce(new Error("x"));
    act(() => openForwardDialog([msg(12), msg(5), msg(9)], done));
    await act(async () => fireEvent.click(screen.getByText("Команда")));
    expect(fake.controller.forward.mock.calls).toEqual([
      [5, 12],
      [9, 12],
    ]);
    expect(screen.getByText("Не получилось переслать").className).toBe("error small");
    expect(overlayStore.get()?.kind).toBe("forward");
    expect(done).not.toHaveBeenCalled();
    expect((screen.getByText("Команда").closest("button") as HTMLButtonElement).disabled).toBe(false);

    fake.controller.forward.mockClear();
    await act(async () => fireEvent.click(screen.getByText("Команда")));
    expect(fake.controller.forward.mock.calls).toEqual([
      [5, 12],
      [9, 12],
      [12, 12],
    ]);
    expect(done).toHaveBeenCalledTimes(1);
    expect(overlayStore.get()).toBeNull();
  });

  it("is busy while forwarding; finishing after it closed leaves the overlay open now alone", async () => {
    render(<OverlayHost />);
    let finish = () => {};
    fake.controller.forward.mockImplementationOnce(() => new Promise<void>((r) => (finish = r)));
    const done = vi.fn();
    act(() => openForwardDialog(msg(5), done));
    act(() => {
      fireEvent.click(screen.getByText("Альфа"));
    });
    expect((screen.getByText("Боб").closest("button") as HTMLButtonElement).disabled).toBe(true);
    act(() => {
      fireEvent.click(screen.getByText("Боб"));
    });
    expect(fake.controller.forward).toHaveBeenCalledTimes(1);

    act(() => openMenu({ clientX: 1, clientY: 1, timeStamp: 1, preventDefault: () => {} }, []));
    await act(async () => finish());
    expect(overlayStore.get()?.kind).toBe("menu");
    expect(done).toHaveBeenCalledTimes(1);
    expect(fake.controller.openChat).toHaveBeenCalledWith(13);
  });

  it("closes on a press on the backdrop, not inside the box", () => {
    render(<OverlayHost />);
    act(() => openForwardDialog(msg(5)));
    fireEvent.mouseDown(screen.getByPlaceholderText("Кому"));
    expect(overlayStore.get()?.kind).toBe("forward");
    act(() => {
      fireEvent.mouseDown(document.querySelector(".overlay") as Element);
    });
    expect(overlayStore.get()).toBeNull();
  });
});
