import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { User } from "../service/types";
import { appStore } from "../state/store";

vi.mock("../state/controller/instance", () => ({
  controller: {
    openChat: vi.fn(async () => {}),
    setDnd: vi.fn(async () => {}),
    api: { search: vi.fn(async () => []) },
  },
}));
vi.mock("./SettingsDialog", () => ({ SettingsDialog: () => <div data-testid="settings" /> }));
vi.mock("./NewChatDialog", () => ({ NewChatDialog: () => null }));
vi.mock("../chat/overlays/menus", () => ({ openChatMenu: () => null }));

const { Sidebar } = await import("./Sidebar");

const alice: User = { id: 1, nick: "alice", name: "Алиса", status: "", online: true };

beforeEach(() => appStore.reset());
afterEach(cleanup);

describe("the own-user button", () => {
  it.each([
    ["connecting", null],
    ["offline", null],
    ["online", "В сети"],
  ] as const)("while %s the own avatar's dot is %j", (status, tooltip) => {
    act(() => appStore.set({ me: alice, status }));
    const { container } = render(<Sidebar />);
    const dots = container.querySelectorAll(".me .presence");
    expect(Array.from(dots, (dot) => dot.getAttribute("title"))).toEqual(tooltip === null ? [] : [tooltip]);
  });

  it("drops a press made before the user's record is known; nothing opens when it arrives", () => {
    render(<Sidebar />);
    fireEvent.click(screen.getByTitle("Настройки"));
    act(() => appStore.set({ me: alice }));
    expect(screen.queryByTestId("settings")).toBeNull();

    fireEvent.click(screen.getByTitle("Настройки"));
    expect(screen.queryByTestId("settings")).not.toBeNull();
  });
});
