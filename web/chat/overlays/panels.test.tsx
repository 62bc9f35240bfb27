import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat, Message, User } from "../../service/types";
import type { UploadItem } from "../../state/files/uploads";

const fake = vi.hoisted(() => ({
  controller: {
    // The store arrives later; the hoisted literal must not narrow it to null.
    // eslint-disable-next-line @typescript-eslint/no-unnecessary-type-assertion
    store: null as unknown,
    api: { remove: vi.fn(async (_id: number): Promise<unknown> => ({})) },
    jumpTo: vi.fn(async (_chat: number, _id: number) => {}),
    togglePin: vi.fn(async (_m: unknown) => {}),
    forward: vi.fn(async () => {}),
    openChat: vi.fn(async () => {}),
  },
  cancelUpload: vi.fn(),
}));
vi.mock("../../state/controller/instance", async () => {
  const { appStore } = await import("../../state/store");
  fake.controller.store = appStore;
  return { controller: fake.controller };
});
vi.mock("../../state/files/instance", () => ({
  cancelUpload: fake.cancelUpload,
  fileUrl: vi.fn(),
  copyImageFile: vi.fn(),
  saveImageFile: vi.fn(),
}));

const { appStore } = await import("../../state/store");
const { MessageHistory, loadedMessages } = await import("../../state/history");
const sel = await import("./selection");
const { PinBar } = await import("./PinBar");
const { SelectionBar } = await import("./SelectionBar");
const { UploadsPanel } = await import("./UploadsPanel");
const { uploadStateText } = await import("./panelsModel");
const { closeOverlay, overlayStore } = await import("./overlayStore");

const me: User = { id: 1, nick: "alice", name: "Алиса", status: "", online: true };
const bob: User = { id: 2, nick: "bob", name: "Боб", status: "", online: true };
const CHAT: Chat = {
  id: 10,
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

function msg(id: number, extra: Partial<Message> = {}): Message {
  return {
    id,
    chat_id: 10,
    sender_id: 1,
    kind: "text",
    body: "текст " + id,
    created_at: id,
    deleted: false,
    reply_to: null,
    reactions: {},
    ...extra,
  };
}
const expiredFile = (id: number) =>
  msg(id, { kind: "file", body: JSON.stringify({ file: "f", name: "a.zip", size: 1, mime: "", expired: true }) });

function load(list: Message[]) {
  appStore.set((s) => ({ messages: { ...s.messages, 10: { list, hasMore: false, loading: false } } }));
}

beforeEach(() => {
  vi.clearAllMocks();
  appStore.reset();
  appStore.set({ me, users: { 1: me, 2: bob } });
  sel.clearSelection();
  act(() => closeOverlay());
});
afterEach(cleanup);

describe("message selection", () => {
  it("picks and unpicks in one chat; another chat starts over; notices, calls and deleted ones do nothing", () => {
    const seen: unknown[] = [];
    const stop = sel.selectionStore.subscribe(() => seen.push(sel.selectionStore.get()));
    sel.toggleSelect(msg(5));
    sel.toggleSelect(msg(3));
    expect(sel.selectionStore.get()).toEqual({ chatId: 10, ids: [5, 3] });
    for (const m of [msg(9, { kind: "system" }), msg(9, { kind: "call" }), msg(9, { deleted: true })])
      sel.toggleSelect(m);
    expect(sel.selectionStore.get()).toEqual({ chatId: 10, ids: [5, 3] });
    sel.toggleSelect(msg(5));
    expect(sel.selectionStore.get()).toEqual({ chatId: 10, ids: [3] });
    sel.toggleSelect(msg(4, { chat_id: 20 }));
    expect(sel.selectionStore.get()).toEqual({ chatId: 20, ids: [4] });
    sel.toggleSelect(msg(4, { chat_id: 20 }));
    expect(sel.selectionStore.get()).toBeNull();
    expect(seen).toHaveLength(5);
    sel.setSelection({ chatId: 1, ids: [] });
    expect(sel.selectionStore.get()).toBeNull();
    stop();
  });

  it("forwards neither expired nor removed media", () => {
    const removedImage = msg(1, {
      kind: "image",
      body: JSON.stringify({ file: "f", caption: "", w: 1, h: 1, removed: true }),
    });
    expect([msg(1), expiredFile(1), removedImage, msg(1, { kind: "gif", body: "{}" })].map(sel.isForwardable)).toEqual([
      true,
      false,
      false,
      true,
    ]);
    expect(sel.isSelectable(expiredFile(1))).toBe(true);
  });

  it.each([
    [1, "1 сообщение"],
    [21, "21 сообщение"],
    [2, "2 сообщения"],
    [22, "22 сообщения"],
    [4, "4 сообщения"],
    [5, "5 сообщений"],
    [11, "11 сообщений"],
    [12, "12 сообщений"],
    [14, "14 сообщений"],
    [112, "112 сообщений"],
    [0, "0 сообщений"],
  ])("messagesCount(%i)", (n, text) => expect(sel.messagesCount(n)).toBe(text));
});

describe("SelectionBar", () => {
  const bar = (ids: number[]) => render(<SelectionBar chat={CHAT} ids={ids} />);
  const forwardButton = () => document.querySelectorAll(".select-action")[0] as HTMLButtonElement;
  const deleteButton = () => document.querySelector(".select-action.danger") as HTMLButtonElement;

  it("counts the loaded selected messages and forwards only the forwardable ones, then clears", () => {
    load([msg(3), expiredFile(5), msg(8)]);
    sel.setSelection({ chatId: 10, ids: [8, 5, 3, 99] });
    bar([8, 5, 3, 99]);
    expect(document.querySelector(".select-count")?.textContent).toBe("Выбрано: 3");
    expect(forwardButton().textContent).toBe("↪ Переслать (2)");
    fireEvent.click(forwardButton());
    const open = overlayStore.get();
    if (open?.kind !== "forward") throw new Error("no forward dialog");
    expect(open.ms.map((m) => m.id)).toEqual([3, 8]);
    open.done?.();
    expect(sel.selectionStore.get()).toBeNull();
  });

  it("disables forwarding when nothing can be forwarded, and deleting with another member's message", () => {
    load([expiredFile(5), msg(6, { sender_id: 2 })]);
    bar([5]);
    expect([forwardButton().textContent, forwardButton().disabled, deleteButton().disabled]).toEqual([
      "↪ Переслать",
      true,
      false,
    ]);
    cleanup();
    bar([5, 6]);
    expect([forwardButton().textContent, forwardButton().disabled]).toEqual(["↪ Переслать (1)", false]);
    expect(deleteButton().disabled).toBe(true);
    expect(deleteButton().title).toBe("Удалять можно только свои сообщения");
  });

  it("deletes after a yes, one by one in list order; failures are counted and keep the selection", async () => {
    load([msg(3), msg(4), msg(7)]);
    sel.setSelection({ chatId: 10, ids: [7, 3, 4] });
    bar([7, 3, 4]);
    fireEvent.click(deleteButton());
    let open = overlayStore.get();
    expect(open).toMatchObject({
      kind: "ask",
      title: "Удалить 3 сообщения?",
      text: "Они пропадут у всех участников чата.",
      ok: "Удалить",
      danger: true,
    });
    await act(async () => closeOverlay());
    expect(fake.controller.api.remove).not.toHaveBeenCalled();

    fake.controller.api.remove.mockResolvedValueOnce({}).mockRejectedValueOnce(new Error("x"));
    fireEvent.click(deleteButton());
    open = overlayStore.get();
    await act(async () => (open?.kind === "ask" ? open.resolve(true) : undefined));
    expect(fake.controller.api.remove.mock.calls.map((c) => c[0])).toEqual([3, 4, 7]);
    expect(document.querySelector(".select-count .error.small")?.textContent).toBe(" · Не удалось удалить: 1");
    expect(sel.selectionStore.get()).not.toBeNull();

    fireEvent.click(deleteButton());
    open = overlayStore.get();
    await act(async () => (open?.kind === "ask" ? open.resolve(true) : undefined));
    expect(sel.selectionStore.get()).toBeNull();
  });
  it("reads the selected messages from the history itself: a new message builds no whole list", () => {
    const held = MessageHistory.of(Array.from({ length: 500 }, (_, i) => msg(i + 1)));
    appStore.set((s) => ({ messages: { ...s.messages, 10: loadedMessages(held, false, false) } }));
    bar([7, 3]);
    const whole = vi.spyOn(MessageHistory.prototype, "toArray");
    act(() =>
      appStore.set((s) => ({
        messages: { ...s.messages, 10: loadedMessages(held.upsert(msg(501)), false, false) },
      })),
    );
    expect(document.querySelector(".select-count")?.textContent).toBe("Выбрано: 2");
    expect(whole).not.toHaveBeenCalled();
    whole.mockRestore();
  });
});

describe("PinBar", () => {
  const pins = [msg(1, { body: "первый" }), msg(2, { sender_id: 2, body: "второй" }), msg(3, { body: "третий" })];
  const text = () => document.querySelector(".pin-text")?.textContent;

  it("shows nothing without pins; with one pin no position", () => {
    const { container } = render(<PinBar chat={CHAT} />);
    expect(container.innerHTML).toBe("");
    act(() => appStore.set({ pins: { 10: [pins[0]] } }));
    expect(text()).toBe("Закреплено · Алисапервый");
  });

  it("jumps to the shown pin and moves on; after the last the first again; a new pin starts over", () => {
    appStore.set({ pins: { 10: pins } });
    render(<PinBar chat={CHAT} />);
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      seen.push(document.querySelector(".pin-text b")?.textContent ?? "");
      fireEvent.click(screen.getByTitle("Перейти к сообщению"));
    }
    expect(seen).toEqual([
      "Закреплено · 1 из 3 · Алиса",
      "Закреплено · 2 из 3 · Боб",
      "Закреплено · 3 из 3 · Алиса",
      "Закреплено · 1 из 3 · Алиса",
    ]);
    expect(fake.controller.jumpTo.mock.calls.map((c) => c[1])).toEqual([1, 2, 3, 1]);
    act(() => appStore.set({ pins: { 10: [msg(9, { body: "новый" }), ...pins] } }));
    expect(text()).toBe("Закреплено · 1 из 4 · Алисановый");
    fireEvent.click(screen.getByTitle("Открепить"));
    expect(fake.controller.togglePin).toHaveBeenCalledWith(expect.objectContaining({ id: 9 }));
  });
});

describe("UploadsPanel", () => {
  const MiB = 1024 * 1024;
  function upload(extra: Partial<UploadItem>): UploadItem {
    return { id: 1, kind: "file", name: "отчёт.pdf", size: 10 * MiB, sent: 0, state: "waiting", ...extra };
  }
  it.each([
    ["waiting", upload({}), "10,0 МБ · в очереди"],
    ["half sent", upload({ state: "sending", sent: 5 * MiB }), "5,0 МБ из 10,0 МБ · 50%"],
    ["image sending", upload({ kind: "image", state: "sending" }), "Отправка…"],
  ])("state line: %s", (_name, item, line) => expect(uploadStateText(item)).toBe(line));

  it("draws a row per item with its icon, progress and a cancel or remove button", () => {
    const items = [
      upload({ id: 1, state: "sending", sent: 5 * MiB }),
      upload({
        id: 2,
        kind: "image",
        name: "a.webp",
        state: "sending",
        image: { url: "blob:x", blob: new Blob(), filename: "a.webp", w: 1, h: 1 },
      }),
      upload({ id: 3, state: "failed", error: undefined }),
    ];
    render(<UploadsPanel items={items} />);
    const rows = Array.from(document.querySelectorAll(".attach-panel.uploads > .attach-file"));
    expect(rows.map((r) => r.querySelector(".file-name")?.textContent)).toEqual(["отчёт.pdf", "Картинка", "отчёт.pdf"]);
    expect(rows[0].querySelector(".attach-icon")?.textContent).toBe("📄");
    expect((rows[0].querySelector(".file-progress > div") as HTMLElement).style.width).toBe("50%");
    expect(rows[1].querySelector(".attach-icon img")?.getAttribute("src")).toBe("blob:x");
    expect(rows[1].querySelector(".file-progress")).toBeNull();
    expect(rows[2].querySelector(".file-error")?.textContent).toMatch(/^Не отправилось: /);
    expect(rows.map((r) => (r.querySelector(".attach-x") as HTMLElement).title)).toEqual([
      "Отменить",
      "Отменить",
      "Убрать",
    ]);
    fireEvent.click(rows[2].querySelector(".attach-x") as Element);
    expect(fake.cancelUpload).toHaveBeenCalledWith(3);
  });
});
