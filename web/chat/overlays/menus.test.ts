import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat, Message, User } from "../../service/types";

const fake = vi.hoisted(() => ({
  controller: {
    // The store arrives later; the hoisted literal must not narrow it to null.
    // eslint-disable-next-line @typescript-eslint/no-unnecessary-type-assertion
    store: null as unknown,
    api: { remove: vi.fn(async () => ({})) },
    savedChatId: vi.fn((): number | null => 50),
    isPinned: vi.fn(() => false),
    forward: vi.fn(async () => {}),
    react: vi.fn(async () => {}),
    togglePin: vi.fn(async () => {}),
    openDirect: vi.fn(async () => {}),
    openChat: vi.fn(async () => {}),
    markChatRead: vi.fn(async () => {}),
    leaveChat: vi.fn(async () => {}),
    deleteGroup: vi.fn(async () => {}),
    calls: { startDirect: vi.fn(async () => {}), joinGroup: vi.fn(async () => {}) },
  },
  clipboard: { write: vi.fn(async () => {}), read: vi.fn(async () => "") },
}));

vi.mock("../../state/controller/instance", async () => {
  const { appStore } = await import("../../state/store");
  fake.controller.store = appStore;
  return { controller: fake.controller };
});
vi.mock("../../state/files/instance", () => ({ copyImageFile: vi.fn(), saveImageFile: vi.fn(), fileUrl: vi.fn() }));
vi.mock("../../bridge/clipboard", () => ({ clipboardText: fake.clipboard }));

const { appStore } = await import("../../state/store");
const { messageMenuItems, userMenuModel, chatMenuModel } = await import("./menuModel");
const menus = await import("./menus");
const { overlayStore, closeOverlay } = await import("./overlayStore");
type MenuEntry = import("./overlayStore").MenuEntry;

const ME = 1;
const me: User = { id: ME, nick: "alice", name: "Алиса", status: "", online: true };
const bob: User = { id: 2, nick: "bob", name: "Боб", status: "", online: true };

function msg(kind: Message["kind"], sender: number, body: unknown = "привет", extra: Partial<Message> = {}): Message {
  return {
    id: 7,
    chat_id: 10,
    sender_id: sender,
    kind,
    body: typeof body === "string" ? body : JSON.stringify(body),
    created_at: 1,
    deleted: false,
    reply_to: null,
    reactions: {},
    ...extra,
  };
}

function chat(kind: Chat["kind"], extra: Partial<Chat> = {}): Chat {
  return {
    id: 10,
    kind,
    title: "Команда",
    members: [ME, 2],
    owner: 2,
    avatar: "",
    created_at: 1,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
    ...extra,
  };
}

const labels = (items: MenuEntry[]) =>
  items.map((e) => (e === "sep" ? "—" : e.label + (e.disabled ? " (off)" : "") + (e.danger ? " (!)" : "")));

const image = { file: "f1", caption: "закат", w: 10, h: 10 };
const noop = () => undefined;
const actions = {
  reply: noop,
  forward: noop,
  forwardTo: noop,
  openImage: noop,
  copyImage: noop,
  saveImage: noop,
  copyText: noop,
  select: noop,
  togglePin: noop,
  edit: noop,
  remove: noop,
};

beforeEach(() => {
  vi.clearAllMocks();
  appStore.reset();
  appStore.set({ me, users: { [ME]: me, 2: bob } });
  closeOverlay();
});
afterEach(() => closeOverlay());

describe("message menu items", () => {
  const base: { meId: number | null; savedChatId: number | null; pinned: boolean; pageSelection: string } = {
    meId: ME,
    savedChatId: 50,
    pinned: false,
    pageSelection: "",
  };
  const all = ["Ответить", "Переслать", "В избранное"];
  const cases: [string, Message, Partial<typeof base>, string[]][] = [
    [
      "own text",
      msg("text", ME),
      {},
      [...all, "Копировать текст", "Выбрать", "Закрепить", "Изменить", "—", "Удалить (!)"],
    ],
    ["other's text", msg("text", 2), {}, [...all, "Копировать текст", "Выбрать", "Закрепить"]],
    [
      "pinned, with a page selection",
      msg("text", 2),
      { pinned: true, pageSelection: "кусок" },
      [...all, "Копировать выделенное", "Выбрать", "Открепить"],
    ],
    [
      "in the saved chat",
      msg("text", ME, "x", { chat_id: 50 }),
      {},
      ["Ответить", "Переслать", "Копировать текст", "Выбрать", "Закрепить", "Изменить", "—", "Удалить (!)"],
    ],
    [
      "no saved chat",
      msg("text", 2),
      { savedChatId: null },
      ["Ответить", "Переслать", "Копировать текст", "Выбрать", "Закрепить"],
    ],
    [
      "own image with a caption",
      msg("image", ME, image),
      {},
      [
        ...all,
        "Открыть",
        "Копировать картинку",
        "Сохранить картинку как…",
        "Копировать подпись",
        "Выбрать",
        "Закрепить",
        "—",
        "Удалить (!)",
      ],
    ],
    [
      "image without a caption",
      msg("image", 2, { ...image, caption: "" }),
      {},
      [...all, "Открыть", "Копировать картинку", "Сохранить картинку как…", "Выбрать", "Закрепить"],
    ],
    [
      "expired image with a caption",
      msg("image", 2, { ...image, expired: true }),
      {},
      ["Ответить", "Копировать подпись", "Выбрать", "Закрепить"],
    ],
    [
      "own file",
      msg("file", ME, { file: "f", name: "a.pdf", size: 1, mime: "" }),
      {},
      [...all, "Выбрать", "Закрепить", "—", "Удалить (!)"],
    ],
    [
      "removed file",
      msg("file", 2, { file: "f", name: "a.pdf", size: 1, mime: "", removed: true }),
      {},
      ["Ответить", "Выбрать", "Закрепить"],
    ],
    [
      "own gif",
      msg("gif", ME, { url: "u", w: 1, h: 1, title: "" }),
      {},
      [...all, "Выбрать", "Закрепить", "—", "Удалить (!)"],
    ],
    ["own call record", msg("call", ME, { result: "completed", duration_ms: 1 }), { pinned: true }, ["Открепить"]],
    ["system notice", msg("system", 2, { event: "joined", user_id: 2 }), {}, ["Ответить", "Закрепить"]],
    ["deleted", msg("text", ME, "", { deleted: true }), {}, []],
  ];
  it.each(cases)("%s", (_name, m, ctx, expected) => {
    expect(labels(messageMenuItems(m, { ...base, ...ctx }, actions))).toEqual(expected);
  });

  it("hands each item its own action and copies the selection taken when the menu opened", () => {
    const act = { ...actions, copyText: vi.fn(), forwardTo: vi.fn(), openImage: vi.fn(), remove: vi.fn() };
    const m = msg("image", ME, image);
    const items = messageMenuItems(m, { ...base, pageSelection: "выделено" }, act);
    const press = (label: string) => {
      const found = items.find((e) => e !== "sep" && e.label === label);
      if (!found || found === "sep") throw new Error(label);
      found.onClick();
    };
    press("Копировать выделенное");
    press("В избранное");
    press("Открыть");
    press("Удалить");
    expect(act.copyText).toHaveBeenCalledWith("выделено");
    expect(act.forwardTo).toHaveBeenCalledWith(m, 50);
    expect(act.openImage).toHaveBeenCalledWith("f1", m);
    expect(act.remove).toHaveBeenCalledWith(m);
  });

  it("opens with the user's reactions picked; a deleted message opens nothing but stops the platform menu", () => {
    const event = { clientX: 1, clientY: 2, timeStamp: 3, preventDefault: vi.fn(), stopPropagation: vi.fn() };
    menus.openMessageMenu(event, msg("text", 2, "x", { reactions: { "👍": [2, ME], "🔥": [2] } }));
    expect(event.stopPropagation).toHaveBeenCalled();
    expect(overlayStore.get()).toMatchObject({ kind: "menu", reactions: { picked: ["👍"] } });
    closeOverlay();
    menus.openMessageMenu(event, msg("text", ME, "", { deleted: true }));
    expect(event.preventDefault).toHaveBeenCalledTimes(2);
    expect(overlayStore.get()).toBeNull();
  });
});

describe("user and chat menus", () => {
  it("user menu: nothing for the user's own or a missing record; calling is off during a call", () => {
    const act = { write: vi.fn(), call: vi.fn(), copyText: vi.fn() };
    expect(userMenuModel(me, { meId: ME, inCall: false }, act)).toEqual([]);
    expect(userMenuModel(undefined, { meId: ME, inCall: false }, act)).toEqual([]);
    expect(labels(userMenuModel(bob, { meId: ME, inCall: false }, act))).toEqual([
      "Написать",
      "Позвонить",
      "Скопировать ник @bob",
    ]);
    const items = userMenuModel(bob, { meId: ME, inCall: true }, act);
    expect(labels(items)).toEqual(["Написать", "Позвонить (off)", "Скопировать ник @bob"]);
    const copy = items[2];
    if (copy !== "sep") copy.onClick();
    expect(act.copyText).toHaveBeenCalledWith("@bob");
  });

  const chatCases: [string, Chat, boolean, string[]][] = [
    ["direct", chat("direct"), false, ["Открыть", "Позвонить"]],
    [
      "direct during a call, unread",
      chat("direct", { unread: 3 }),
      true,
      ["Открыть", "Позвонить (off)", "Отметить прочитанным"],
    ],
    ["saved", chat("saved"), false, ["Открыть"]],
    ["saved, unread", chat("saved", { unread: 1 }), false, ["Открыть", "Отметить прочитанным"]],
    ["group, member", chat("group"), false, ["Открыть", "Войти в голосовую", "—", "Выйти из группы (!)"]],
    [
      "group, owner, during a call",
      chat("group", { owner: ME }),
      true,
      ["Открыть", "Войти в голосовую (off)", "—", "Выйти из группы (!)", "Удалить группу (!)"],
    ],
  ];
  it.each(chatCases)("chat menu: %s", (_name, c, inCall, expected) => {
    const act = { open: noop, call: noop, joinVoice: noop, markRead: noop, leave: noop, deleteGroup: noop };
    expect(labels(chatMenuModel(c, { meId: ME, inCall }, act))).toEqual(expected);
  });

  it("user menu's call opens the direct chat, then calls into it", async () => {
    fake.controller.openDirect.mockImplementationOnce(async () => appStore.set({ currentChat: 33 }));
    const call = menus.userMenuItems(bob)[1];
    if (call === "sep") throw new Error();
    call.onClick();
    await vi.waitFor(() => expect(fake.controller.calls.startDirect).toHaveBeenCalledWith(33));
  });
});

describe("confirmations of the menus", () => {
  const cases: [string, () => void, string, string, string, () => unknown][] = [
    [
      "message",
      () => menus.confirmDeleteMessage(msg("text", ME)),
      "Удалить сообщение?",
      "Оно пропадёт у всех участников чата.",
      "Удалить",
      () => expect(fake.controller.api.remove).toHaveBeenCalledWith(7),
    ],
    [
      "leave",
      () => menus.confirmLeaveChat(chat("group")),
      "Выйти из группы?",
      "«Команда»: вернуть тебя сможет любой участник.",
      "Выйти",
      () => expect(fake.controller.leaveChat).toHaveBeenCalledWith(10),
    ],
    [
      "group",
      () => menus.confirmDeleteGroup(chat("group")),
      "Удалить группу?",
      "«Команда» пропадёт у всех участников вместе со всей перепиской. Это нельзя отменить.",
      "Удалить группу",
      () => expect(fake.controller.deleteGroup).toHaveBeenCalledWith(10),
    ],
  ];
  it.each(cases)("%s: asks as a dangerous step and acts only on yes", async (_name, open, title, text, ok, acted) => {
    open();
    let overlay = overlayStore.get();
    expect(overlay).toMatchObject({ kind: "ask", title, text, ok, danger: true });
    closeOverlay();
    await Promise.resolve();
    expect(fake.controller.api.remove).not.toHaveBeenCalled();
    expect(fake.controller.leaveChat).not.toHaveBeenCalled();
    expect(fake.controller.deleteGroup).not.toHaveBeenCalled();
    open();
    overlay = overlayStore.get();
    if (overlay?.kind === "ask") overlay.resolve(true);
    await vi.waitFor(acted);
  });

  it("a failed menu action goes to the console with the error alone", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const failure = new Error("nope");
    fake.controller.leaveChat.mockRejectedValueOnce(failure);
    menus.confirmLeaveChat(chat("group"));
    const overlay = overlayStore.get();
    if (overlay?.kind === "ask") overlay.resolve(true);
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith(failure));
  });
});

describe("text-field menu", () => {
  function field(html: string): HTMLInputElement | HTMLTextAreaElement {
    document.body.innerHTML = html;
    const el = document.body.firstElementChild as HTMLInputElement;
    el.setSelectionRange(1, 3);
    return el;
  }
  const cases: [string, string, string[]][] = [
    ["editable", `<input value="hello">`, ["Вырезать", "Копировать", "Вставить", "Выделить всё"]],
    ["read-only", `<textarea readonly>hello</textarea>`, ["Копировать", "Выделить всё"]],
    ["disabled", `<input disabled value="hello">`, ["Копировать", "Выделить всё"]],
    [
      "password",
      `<input type="password" value="secret">`,
      ["Вырезать (off)", "Копировать (off)", "Вставить", "Выделить всё"],
    ],
    ["empty", `<input value="">`, ["Вырезать (off)", "Копировать (off)", "Вставить", "Выделить всё (off)"]],
  ];
  it.each(cases)("%s", (_name, html, expected) => {
    expect(labels(menus.textFieldMenuItems(field(html)))).toEqual(expected);
  });

  it("cut writes the selection and removes it; paste inserts the clipboard's text at the selection", async () => {
    const el = field(`<input value="hello">`);
    const [cut, , paste] = menus.textFieldMenuItems(el);
    if (cut === "sep" || paste === "sep") throw new Error();
    cut.onClick();
    await vi.waitFor(() => expect(el.value).toBe("hlo"));
    expect(fake.clipboard.write).toHaveBeenCalledWith("el");

    el.setSelectionRange(1, 1);
    const onInput = vi.fn();
    el.addEventListener("input", onInput);
    fake.clipboard.read.mockResolvedValueOnce("EL");
    const [, , again] = menus.textFieldMenuItems(el);
    if (again !== "sep") again.onClick();
    await vi.waitFor(() => expect(el.value).toBe("hELlo"));
    expect(onInput).toHaveBeenCalled();
  });
});
