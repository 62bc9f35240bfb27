import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../service/api";
import type { Chat, User } from "../service/types";
import { appStore } from "../state/store";
import { deferred } from "../../testkit/async";

const controller = vi.hoisted(() => ({
  openDirect: vi.fn<(userId: number) => Promise<void>>(),
  createGroup: vi.fn<(title: string, ids: number[]) => Promise<void>>(),
  setChatAvatar: vi.fn<(chatId: number, image: Blob | null) => Promise<void>>(),
  leaveChat: vi.fn<(chatId: number) => Promise<void>>(),
  api: {
    renameChat: vi.fn<(chatId: number, title: string) => Promise<unknown>>(),
    addMember: vi.fn<(chatId: number, userId: number) => Promise<unknown>>(),
    removeMember: vi.fn<(chatId: number, userId: number) => Promise<unknown>>(),
  },
}));
const ask = vi.hoisted(() => vi.fn<(title: string, text: string, ok: string) => Promise<boolean>>());
const menus = vi.hoisted(() => ({ confirmDeleteGroup: vi.fn(), openUserMenu: vi.fn() }));
vi.mock("../state/controller/instance", () => ({ controller }));
vi.mock("../chat/overlays/dialogs", () => ({ ask }));
vi.mock("../chat/overlays/menus", () => menus);

const { NewChatDialog } = await import("./NewChatDialog");
const { GroupDialog } = await import("./GroupDialog");

const user = (id: number, nick: string, name: string): User => ({ id, nick, name, status: "", online: id % 2 === 0 });
const me = user(1, "me", "Я");
const boris = user(2, "boris", "Борис");
const anna = user(3, "anna", "Анна");
const vera = user(4, "vera", "Вера");

function group(over: Partial<Chat> = {}): Chat {
  return {
    id: 10,
    kind: "group",
    title: "Команда",
    members: [1, 2],
    owner: 1,
    avatar: "",
    created_at: 0,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
    ...over,
  };
}

const offline = () => new ApiError(0, "network");
const flush = () => act(async () => {});
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const errorLine = () => document.querySelector(".modal .error")?.textContent ?? null;

beforeEach(() => {
  vi.clearAllMocks();
  appStore.reset();
  appStore.set({ me, users: { 1: me, 2: boris, 3: anna, 4: vera }, chats: { 10: group() } });
  for (const fn of [controller.openDirect, controller.createGroup, controller.setChatAvatar, controller.leaveChat]) {
    fn.mockResolvedValue(undefined);
  }
  for (const fn of Object.values(controller.api)) fn.mockResolvedValue({});
});
afterEach(cleanup);

describe("new-chat dialog", () => {
  const rowNames = () =>
    Array.from(document.querySelectorAll(".user-row > span:not(.muted)")).map((span) => span.textContent);

  it("lists the others by name; a click on one opens the direct chat and closes the dialog", async () => {
    const onClose = vi.fn();
    render(<NewChatDialog onClose={onClose} />);
    expect(rowNames()).toEqual(["Анна", "Борис", "Вера"]);
    fireEvent.click(screen.getByText("Борис"));
    fireEvent.click(screen.getByText("Анна"));
    await flush();
    expect(controller.openDirect.mock.calls).toEqual([[2]]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a double click on «Создать группу» creates one group, with the trimmed title and the ticking order", async () => {
    const onClose = vi.fn();
    const request = deferred();
    controller.createGroup.mockReturnValue(request.promise);
    render(<NewChatDialog onClose={onClose} />);
    fireEvent.click(button("Группа"));
    const title = screen.getByPlaceholderText<HTMLInputElement>("Название группы");
    expect([document.activeElement === title, title.maxLength]).toEqual([true, 64]);
    expect(button("Создать группу").disabled).toBe(true);
    fireEvent.change(title, { target: { value: "  Отдел  " } });
    fireEvent.click(screen.getByLabelText(/Вера/));
    fireEvent.click(screen.getByLabelText(/Борис/));
    // Switching tabs keeps the title and the selection.
    fireEvent.click(button("Личный"));
    fireEvent.click(button("Группа"));
    expect(screen.getByPlaceholderText<HTMLInputElement>("Название группы").value).toBe("  Отдел  ");

    fireEvent.click(button("Создать группу"));
    fireEvent.click(button("Создать группу"));
    request.resolve();
    await flush();
    // A click that lands after the success but before the dialog is gone starts nothing either.
    fireEvent.click(button("Создать группу"));
    await flush();
    expect(controller.createGroup.mock.calls).toEqual([["Отдел", [4, 2]]]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("with no one ticked the group is the creator's alone", async () => {
    render(<NewChatDialog onClose={() => {}} />);
    fireEvent.click(button("Группа"));
    fireEvent.change(screen.getByPlaceholderText("Название группы"), { target: { value: "Я один" } });
    fireEvent.click(button("Создать группу"));
    await flush();
    expect(controller.createGroup.mock.calls).toEqual([["Я один", []]]);
  });

  it("a failure shows its text and keeps the dialog and its fields; trying again clears the line", async () => {
    const onClose = vi.fn();
    controller.createGroup.mockRejectedValueOnce(offline());
    render(<NewChatDialog onClose={onClose} />);
    fireEvent.click(button("Группа"));
    fireEvent.change(screen.getByPlaceholderText("Название группы"), { target: { value: "Отдел" } });
    fireEvent.click(screen.getByLabelText(/Анна/));
    fireEvent.click(button("Создать группу"));
    await flush();
    expect(errorLine()).toBe("Нет связи с сервером");
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByLabelText<HTMLInputElement>(/Анна/).checked).toBe(true);

    const retry = deferred();
    controller.createGroup.mockReturnValueOnce(retry.promise);
    fireEvent.click(button("Создать группу"));
    await flush();
    expect(errorLine()).toBeNull();
    retry.resolve();
    await flush();
    expect(controller.createGroup).toHaveBeenCalledTimes(2);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("says so when there is no one else", () => {
    appStore.set({ users: { 1: me } });
    render(<NewChatDialog onClose={() => {}} />);
    expect(screen.getByText("Других пользователей пока нет").className).toBe("muted");
  });
});

describe("group dialog", () => {
  /** The texts of each row of a list, without the avatar's initials. */
  const rowsOf = (list: number) =>
    Array.from(document.querySelectorAll(".user-list")[list]?.querySelectorAll(".user-row") ?? []).map((row) =>
      Array.from(row.children)
        .filter((part) => !part.classList.contains("avatar") && part.textContent !== "")
        .map((part) => part.textContent)
        .join(" | "),
    );

  it("the owner sees «Убрать» on the others' rows and «Удалить группу»; add and remove go to the service", async () => {
    appStore.set({ chats: { 10: group({ members: [2, 1, 99] }) } });
    render(<GroupDialog chat={group()} onClose={() => {}} />);
    expect(screen.getByRole("heading", { name: "Участники · 3" })).toBeTruthy();
    expect(rowsOf(0)).toEqual(["Борис | Убрать", "Я | создатель", "Кто-то | Убрать"]);
    expect(rowsOf(1)).toEqual(["Анна | + добавить", "Вера | + добавить"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Убрать" })[0]);
    fireEvent.click(screen.getByText("Вера"));
    await flush();
    expect(controller.api.removeMember.mock.calls).toEqual([[10, 2]]);
    expect(controller.api.addMember.mock.calls).toEqual([[10, 4]]);
    fireEvent.click(button("Удалить группу"));
    expect(menus.confirmDeleteGroup).toHaveBeenCalledWith(expect.objectContaining({ id: 10 }));
  });

  it("a member who is not the owner removes no one and cannot delete, but may add", () => {
    appStore.set({ chats: { 10: group({ owner: 2 }) } });
    render(<GroupDialog chat={group()} onClose={() => {}} />);
    expect(rowsOf(0)).toEqual(["Я", "Борис | создатель"]);
    expect(screen.queryByRole("button", { name: "Убрать" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Удалить группу" })).toBeNull();
    expect(screen.getByRole("heading", { name: "Добавить" })).toBeTruthy();
  });

  it("follows the live record and keeps «Сохранить» off for the current title; the title is saved trimmed", async () => {
    render(<GroupDialog chat={group()} onClose={() => {}} />);
    const field = screen.getByDisplayValue<HTMLInputElement>("Команда");
    expect([field.maxLength, button("Сохранить").disabled]).toEqual([64, true]);
    fireEvent.change(field, { target: { value: "   " } });
    expect(button("Сохранить").disabled).toBe(true);
    fireEvent.change(field, { target: { value: " Команда " } });
    expect(button("Сохранить").disabled).toBe(false);
    fireEvent.click(button("Сохранить"));
    await flush();
    expect(controller.api.renameChat.mock.calls).toEqual([[10, "Команда"]]);

    act(() => appStore.set({ chats: { 10: group({ title: "Отдел", members: [1, 2, 3] }) } }));
    expect(screen.getByRole("heading", { name: "Участники · 3" })).toBeTruthy();
    fireEvent.change(field, { target: { value: "Отдел" } });
    expect(button("Сохранить").disabled).toBe(true);
  });

  it("a failed request shows its text; the next request clears it", async () => {
    controller.api.addMember.mockRejectedValueOnce(offline());
    render(<GroupDialog chat={group()} onClose={() => {}} />);
    fireEvent.click(screen.getByText("Анна"));
    await flush();
    expect(errorLine()).toBe("Нет связи с сервером");
    fireEvent.click(screen.getByText("Анна"));
    await flush();
    expect(errorLine()).toBeNull();
  });

  it.each([
    ["declined", false, null, 0, 0],
    ["confirmed, the service refuses", true, offline(), 1, 0],
    ["confirmed, the service takes the user out", true, null, 1, 1],
  ])("leaving, %s", async (_, yes, failure, leaves, closes) => {
    const onClose = vi.fn();
    ask.mockResolvedValue(yes);
    if (failure) controller.leaveChat.mockRejectedValue(failure);
    render(<GroupDialog chat={group()} onClose={onClose} />);
    fireEvent.click(button("Выйти из группы"));
    await flush();
    expect(ask).toHaveBeenCalledWith("Выйти из группы?", "Вернуть тебя сможет любой участник.", "Выйти");
    expect([controller.leaveChat.mock.calls.length, onClose.mock.calls.length]).toEqual([leaves, closes]);
    expect(errorLine()).toBe(failure ? "Нет связи с сервером" : null);
  });

  it("a leave still running keeps the dialog open; a repeated confirmation does not leave twice", async () => {
    const onClose = vi.fn();
    const request = deferred();
    ask.mockResolvedValue(true);
    controller.leaveChat.mockReturnValue(request.promise);
    render(<GroupDialog chat={group()} onClose={onClose} />);
    fireEvent.click(button("Выйти из группы"));
    await flush();
    fireEvent.click(button("Выйти из группы"));
    await flush();
    expect([controller.leaveChat.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 0]);
    request.resolve();
    await flush();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("the avatar: an upload failure goes to the error line, a success only clears it", async () => {
    controller.setChatAvatar.mockRejectedValueOnce(offline());
    appStore.set({ chats: { 10: group({ avatar: "f1" }) } });
    render(<GroupDialog chat={group()} onClose={() => {}} />);
    const removeAvatar = screen.getAllByRole("button", { name: "Убрать" })[0];
    expect(removeAvatar.closest(".avatar-edit")).not.toBeNull();
    fireEvent.click(removeAvatar);
    await flush();
    expect(errorLine()).toBe("Нет связи с сервером");
    fireEvent.click(removeAvatar);
    await flush();
    expect(controller.setChatAvatar.mock.calls).toEqual([
      [10, null],
      [10, null],
    ]);
    expect(errorLine()).toBeNull();
    expect(document.querySelector(".modal")?.textContent).not.toContain("Аватар убран");
  });
});
