import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../service/api";
import type { Chat, Message, User } from "../service/types";
import { appStore } from "../state/store";

const controller = vi.hoisted(() => ({
  send: vi.fn<(chatId: number, text: string, replyTo: number | null) => Promise<void>>(),
  typing: vi.fn<(chatId: number) => void>(),
  ingest: vi.fn<(m: unknown) => void>(),
  // A send whose answer is lost stays unsure until the service tells; here it never does.
  beforeSend: vi.fn((chatId: number, text: string, replyTo: number | null) => ({
    chatId,
    text,
    replyTo,
    senderId: 1,
    after: 0,
  })),
  settleUnsureSend: vi.fn(() => new Promise<null>(() => {})),
  untilEdited: vi.fn((request: Promise<unknown>) => request.then(() => {})),
  api: {
    edit: vi.fn<(id: number, body: string) => Promise<unknown>>(),
    sendGif: vi.fn<(chatId: number, id: string, replyTo: number | null) => Promise<unknown>>(),
  },
}));
const enqueueUploads = vi.hoisted(() => vi.fn());
vi.mock("../state/controller/instance", () => ({ controller }));
vi.mock("../state/files/instance", () => {
  const none: never[] = [];
  const empty = { subscribe: () => () => {}, get: () => none };
  return { enqueueUploads, uploadsStore: empty, downloadsStore: { subscribe: () => () => {}, get: () => undefined } };
});
const parts = vi.hoisted(() => ({
  closeOpenOverlay: vi.fn(),
  openComposerEmoji: vi.fn<
    (anchor: { x: number; y: number }, onPick: (emoji: string) => void, keepOpen: boolean) => boolean
  >(() => true),
  openFieldMenu: vi.fn(() => false),
  insertIntoField: vi.fn(),
  rememberGif: vi.fn(),
}));
vi.mock("./composer/parts", () => parts);
vi.mock("./GifPicker", async () => {
  const { createElement } = await import("react");
  const item = { id: "g1", title: "cat", preview: "p.gif", pw: 10, ph: 10 };
  const FakeGifPicker = ({ onPick }: { onPick: (i: typeof item) => void }) =>
    createElement("button", { className: "fake-gif", onClick: () => onPick(item) }, "pick");
  return { GifPicker: FakeGifPicker };
});
vi.mock("./overlays/UploadsPanel", () => ({ UploadsPanel: () => null }));

const { Composer } = await import("./Composer");
const { ComposerBus } = await import("./ComposerBus");

const me: User = { id: 1, nick: "me", name: "Я", status: "", online: true };
const alice: User = { id: 2, nick: "alice", name: "Алиса", status: "", online: true };
const bob: User = { id: 3, nick: "bob", name: "", status: "", online: false };

function chat(id: number, members: number[]): Chat {
  return {
    id,
    kind: "group",
    title: "g" + id,
    members,
    owner: 1,
    avatar: "",
    created_at: 0,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
  };
}

function message(id: number, over: Partial<Message> = {}): Message {
  return {
    id,
    chat_id: 10,
    sender_id: 1,
    kind: "text",
    body: "old " + id,
    created_at: id,
    deleted: false,
    reply_to: null,
    reactions: {},
    ...over,
  };
}

const field = () => screen.getByPlaceholderText<HTMLTextAreaElement>("Сообщение");
const type = (value: string) =>
  fireEvent.change(field(), { target: { value, selectionStart: value.length, selectionEnd: value.length } });
const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(field(), { key: k, ...init });

/** Lets awaited requests finish and animation-frame callbacks run. */
async function settle() {
  await act(async () => {
    await new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
  });
}

beforeEach(() => {
  vi.clearAllMocks();
  controller.send.mockResolvedValue(undefined);
  controller.api.edit.mockResolvedValue({});
  appStore.reset();
  appStore.set({
    me,
    users: { 1: me, 2: alice, 3: bob },
    chats: { 10: chat(10, [1, 2, 3]), 11: chat(11, [1, 2]) },
    messages: { 10: { list: [message(5), message(6, { sender_id: 2 })], hasMore: false, loading: false } },
  });
});
afterEach(cleanup);

describe("Enter", () => {
  it("sends nothing while an input-method composition is open", async () => {
    render(<Composer chatId={10} />);
    type("ni");
    key("Enter", { isComposing: true });
    key("Enter", { keyCode: 229 });
    fireEvent.compositionStart(field());
    key("Enter");
    expect(controller.send).not.toHaveBeenCalled();
    fireEvent.compositionEnd(field());
    key("Enter");
    await settle();
    expect(controller.send.mock.calls).toEqual([[10, "ni", null]]);
  });

  it("sends once when pressed again while the send is on its way, and empties the field after it", async () => {
    let finish!: () => void;
    controller.send.mockReturnValue(new Promise<void>((resolve) => (finish = resolve)));
    render(<Composer chatId={10} />);
    type("  hello  ");
    key("Enter");
    key("Enter");
    fireEvent.click(screen.getByTitle("Отправить (Enter)"));
    expect(controller.send.mock.calls).toEqual([[10, "hello", null]]);
    expect(field().value).toBe("  hello  ");
    await act(async () => finish());
    expect(field().value).toBe("");
  });

  it("an Enter between the answer and the redraw that empties the field sends nothing again", async () => {
    for (const mode of ["send", "edit"] as const) {
      cleanup();
      vi.clearAllMocks();
      let finish!: () => void;
      const answer = new Promise<void>((resolve) => (finish = resolve));
      controller.send.mockReturnValue(answer);
      controller.api.edit.mockReturnValue(answer.then(() => ({})));
      render(<Composer chatId={10} />);
      if (mode === "edit") act(() => ComposerBus.edit(message(5)));
      type("hello");
      key("Enter");
      // Inside one act React holds the redraw back: the handler in the document is still the one
      // that saw "hello", as it is in a browser until the cleared text is drawn.
      await act(async () => {
        finish();
        await answer;
        await Promise.resolve();
        key("Enter");
      });
      expect(controller.send.mock.calls.length + controller.api.edit.mock.calls.length).toBe(1);
      expect(field().value).toBe("");
    }
  });

  it("keeps the text and shows the error when the send fails; Shift+Enter does not send", async () => {
    controller.send.mockRejectedValue(new ApiError(0, "network"));
    render(<Composer chatId={10} />);
    type("hello");
    key("Enter", { shiftKey: true });
    expect(controller.send).not.toHaveBeenCalled();
    key("Enter");
    await settle();
    expect(screen.getByText("Нет связи с сервером").className).toBe("error small");
    expect(field().value).toBe("hello");
  });
});

describe("a lost answer", () => {
  it("Enter does not send the same text again until its fate is known; a changed text goes out", async () => {
    controller.send.mockRejectedValueOnce(new ApiError(0, "network"));
    render(<Composer chatId={10} />);
    type("hello");
    key("Enter");
    await settle();
    key("Enter");
    await settle();
    expect(controller.send.mock.calls).toEqual([[10, "hello", null]]);
    expect(field().value).toBe("hello");
    type("hello!");
    key("Enter");
    await settle();
    expect(controller.send.mock.calls).toEqual([
      [10, "hello", null],
      [10, "hello!", null],
    ]);
  });

  it("after an HTTP error Enter sends again", async () => {
    controller.send.mockRejectedValueOnce(new ApiError(500, "internal"));
    render(<Composer chatId={10} />);
    type("hello");
    key("Enter");
    await settle();
    key("Enter");
    await settle();
    expect(controller.send.mock.calls).toEqual([
      [10, "hello", null],
      [10, "hello", null],
    ]);
  });
});

describe("modes", () => {
  it("sends a reply with the replied message's id and leaves reply mode", async () => {
    render(<Composer chatId={10} />);
    act(() => ComposerBus.reply(message(6, { sender_id: 2, body: "вопрос" })));
    expect(document.querySelector(".composer-mode")?.textContent).toBe("Ответ Алиса: вопрос✕");
    type("ответ");
    key("Enter");
    await settle();
    expect(controller.send.mock.calls).toEqual([[10, "ответ", 6]]);
    expect(document.querySelector(".composer-mode")).toBeNull();
  });

  it("edits the last own text through the service after ArrowUp on an empty field", async () => {
    render(<Composer chatId={10} />);
    key("ArrowUp");
    expect(field().value).toBe("old 5");
    expect(document.querySelector(".composer-mode")?.textContent).toBe("Изменение: old 5✕");
    expect(screen.getByTitle<HTMLButtonElement>("GIF").disabled).toBe(true);
    type("new 5");
    key("Enter");
    await settle();
    expect(controller.api.edit.mock.calls).toEqual([[5, "new 5"]]);
    expect(controller.send).not.toHaveBeenCalled();
    expect(field().value).toBe("");
  });

  it("a given-up edit leaves no draft, and drafts follow their chats", async () => {
    const { rerender } = render(<Composer chatId={10} />);
    type("draft ten");
    rerender(<Composer chatId={11} />);
    expect(field().value).toBe("");
    rerender(<Composer chatId={10} />);
    expect(field().value).toBe("draft ten");

    act(() => ComposerBus.edit(message(5)));
    type("changed");
    key("Escape");
    expect(field().value).toBe("");
    rerender(<Composer chatId={11} />);
    rerender(<Composer chatId={10} />);
    expect(field().value).toBe("");

    act(() => ComposerBus.edit(message(5)));
    type("changed again");
    rerender(<Composer chatId={11} />);
    rerender(<Composer chatId={10} />);
    expect(field().value).toBe("");
    expect(document.querySelector(".composer-mode")).toBeNull();
  });
});

describe("attachments", () => {
  const pdf = () => new File(["%PDF"], "a.pdf", { type: "application/pdf" });
  const fileRows = () => [...document.querySelectorAll(".attach-file .file-name")].map((n) => n.textContent);

  it("hands staged files to the upload queue with the text and the reply, then empties the composer", async () => {
    render(<Composer chatId={10} />);
    await act(async () => ComposerBus.attach([pdf()]));
    expect(fileRows()).toEqual(["a.pdf"]);
    fireEvent.click(screen.getByText("Хранить без срока"));
    act(() => ComposerBus.reply(message(6, { sender_id: 2 })));
    type(" подпись ");
    key("Enter");
    expect(enqueueUploads).toHaveBeenCalledTimes(1);
    const [chatId, images, files, text, replyTo, keep] = enqueueUploads.mock.calls[0];
    expect([chatId, images, (files as File[]).map((f) => f.name), text, replyTo, keep]).toEqual([
      10,
      [],
      ["a.pdf"],
      "подпись",
      6,
      true,
    ]);
    expect(controller.send).not.toHaveBeenCalled();
    expect([field().value, document.querySelector(".attach-panel"), document.querySelector(".composer-mode")]).toEqual([
      "",
      null,
      null,
    ]);
  });

  it("ignores dropped and pasted files while editing and does not send staged files with the edit", async () => {
    render(<Composer chatId={10} />);
    await act(async () => ComposerBus.attach([pdf()]));
    act(() => ComposerBus.edit(message(5)));
    await act(async () => ComposerBus.attach([pdf()]));
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(paste, "clipboardData", { value: { files: [pdf()] } });
    fireEvent(field(), paste);
    expect(paste.defaultPrevented).toBe(false);
    expect(fileRows()).toEqual(["a.pdf"]);
    expect(screen.getByTitle<HTMLButtonElement>("Картинка или файл (или Ctrl+V, или перетащи в чат)").disabled).toBe(
      true,
    );
    key("Enter");
    await settle();
    expect(controller.api.edit.mock.calls).toEqual([[5, "old 5"]]);
    expect(enqueueUploads).not.toHaveBeenCalled();
    expect(fileRows()).toEqual(["a.pdf"]);
  });

  it("a switch to another chat drops what was staged", async () => {
    const { rerender } = render(<Composer chatId={10} />);
    await act(async () => ComposerBus.attach([pdf()]));
    rerender(<Composer chatId={11} />);
    rerender(<Composer chatId={10} />);
    expect(document.querySelector(".attach-panel")).toBeNull();
  });
});

describe("mention hints", () => {
  it("shows the other members; Enter picks the highlighted one instead of sending", async () => {
    render(<Composer chatId={10} />);
    type("hi @");
    const hints = [...document.querySelectorAll(".mention-hints button")].map((b) =>
      [...b.querySelectorAll(":scope > span")].map((s) => s.textContent).join(" "),
    );
    expect(hints).toEqual(["Алиса @alice", "bob @bob"]);
    key("ArrowDown");
    expect(document.querySelector(".mention-hints button.on span.muted")?.textContent).toBe("@bob");
    key("Enter");
    expect(field().value).toBe("hi @bob ");
    expect(controller.send).not.toHaveBeenCalled();
    expect(document.querySelector(".mention-hints")).toBeNull();
  });

  it("Escape hides the hints until the text changes", () => {
    render(<Composer chatId={10} />);
    type("@a");
    key("Escape");
    expect(document.querySelector(".mention-hints")).toBeNull();
    type("@al");
    expect(document.querySelector(".mention-hints")).not.toBeNull();
  });
});

describe("GIFs and emoji", () => {
  it("a GIF sent as a reply leaves reply mode and the typed text; a failure shows its text", async () => {
    const sent = message(40, { kind: "gif" });
    controller.api.sendGif.mockResolvedValueOnce(sent).mockRejectedValueOnce(new ApiError(503, "gifs_unavailable"));
    render(<Composer chatId={10} />);
    act(() => ComposerBus.reply(message(6, { sender_id: 2 })));
    type("текст");
    fireEvent.click(screen.getByTitle("GIF"));
    fireEvent.click(screen.getByText("pick"));
    await settle();
    expect(controller.api.sendGif.mock.calls).toEqual([[10, "g1", 6]]);
    expect(controller.ingest).toHaveBeenCalledWith(sent);
    expect(parts.rememberGif).toHaveBeenCalledTimes(1);
    expect([document.querySelector(".composer-mode"), document.querySelector(".fake-gif"), field().value]).toEqual([
      null,
      null,
      "текст",
    ]);

    fireEvent.click(screen.getByTitle("GIF"));
    fireEvent.click(screen.getByText("pick"));
    await settle();
    expect(screen.getByText("GIPHY сейчас не отвечает, попробуй позже")).toBeTruthy();
    expect(parts.rememberGif).toHaveBeenCalledTimes(1);
  });

  it("the emoji button opens a popup that stays open above it; picks go into the field", () => {
    render(<Composer chatId={10} />);
    const button = screen.getByTitle("Смайлики");
    button.getBoundingClientRect = () => ({ left: 120, top: 600 }) as DOMRect;
    fireEvent.click(button);
    const [anchor, onPick, keepOpen] = parts.openComposerEmoji.mock.calls[0];
    expect([anchor, keepOpen]).toEqual([{ x: 120, y: 260 }, true]);
    onPick("🙂");
    expect(parts.insertIntoField).toHaveBeenCalledWith(field(), "🙂");
  });
});

describe("typing signal", () => {
  it("is given for each change that leaves text", () => {
    render(<Composer chatId={10} />);
    type("a");
    type("");
    expect(controller.typing.mock.calls).toEqual([[10]]);
  });
});
