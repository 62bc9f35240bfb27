import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ViewerParams } from "../bridge/viewerWindow";

const bridge = vi.hoisted(() => ({
  copyImageToClipboard: vi.fn<(blob: Blob) => Promise<void>>(),
  saveBlobAs: vi.fn<(blob: Blob, name: string) => Promise<boolean>>(),
}));
vi.mock("../bridge/clipboard", () => ({ copyImageToClipboard: bridge.copyImageToClipboard }));
vi.mock("../bridge/saveBlob", () => ({ saveBlobAs: bridge.saveBlobAs }));
vi.mock("../state/sessionTokenStore", () => ({ sessionTokenStore: { read: async () => "tok" } }));

const { ViewerWindow } = await import("./ViewerWindow");

const params: ViewerParams = { viewer: "f1", who: "Боб", when: Date.UTC(2026, 2, 5, 11, 7), caption: "" };
let fetchMock: ReturnType<typeof vi.fn>;
let closeSpy: ReturnType<typeof vi.spyOn>;

async function open(p: ViewerParams = params, ok = true) {
  fetchMock = vi.fn(async () =>
    ok ? new Response(new Blob(["png"], { type: "image/png" })) : new Response("", { status: 404 }),
  );
  vi.stubGlobal("fetch", fetchMock);
  render(<ViewerWindow params={p} />);
  await act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

const menu = () => document.querySelector<HTMLElement>(".ctx-menu");
const note = () => document.querySelector(".viewer-note")?.textContent ?? "";
const rightClick = (x: number, y: number) => fireEvent.contextMenu(window, { clientX: x, clientY: y });
const escape = () => fireEvent.keyDown(window, { key: "Escape" });

beforeEach(() => {
  closeSpy = vi.spyOn(window, "close").mockImplementation(() => {});
  bridge.copyImageToClipboard.mockReset();
  bridge.saveBlobAs.mockReset();
  URL.createObjectURL = vi.fn(() => "blob:image");
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("viewer window", () => {
  it("marks the page, fetches the file with the stored token and shows the heading", async () => {
    await open({ ...params, caption: "на море\nвторая строка" });
    expect(document.documentElement.classList.contains("viewer-window")).toBe(true);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url.endsWith("/api/files/f1")).toBe(true);
    expect((init.headers as Record<string, string>).Authorization).toBe("Bearer tok");
    expect(document.querySelector(".viewer-bar")!.textContent).toMatch(/^Боб · 5 марта/);
    expect(document.querySelector(".viewer-caption")!.textContent).toBe("на море\nвторая строка");
    expect(screen.getByText("ПКМ — копировать или сохранить · Esc — закрыть")).toBeTruthy();
  });

  it("with an empty file id shows 'Не загрузилась', no image and no menu", async () => {
    await open({ ...params, viewer: "" }, false);
    expect(note()).toBe("Не загрузилась");
    expect(document.querySelector(".viewer img")).toBeNull();
    rightClick(10, 10);
    expect(menu()).toBeNull();
  });

  it("keeps the menu away from the right and bottom edges; Esc closes the menu, then the window", async () => {
    await open();
    rightClick(window.innerWidth - 5, window.innerHeight - 5);
    expect(menu()!.style.left).toBe(`${window.innerWidth - 230}px`);
    expect(menu()!.style.top).toBe(`${window.innerHeight - 100}px`);
    escape();
    expect(menu()).toBeNull();
    expect(closeSpy).not.toHaveBeenCalled();
    escape();
    expect(closeSpy).toHaveBeenCalledOnce();
  });

  it("closes on a backdrop click but not on clicks in the bar or on the image", async () => {
    await open();
    fireEvent.click(document.querySelector(".viewer-bar")!);
    rightClick(20, 20);
    fireEvent.click(document.querySelector(".viewer img")!);
    expect(menu()).toBeNull();
    expect(closeSpy).not.toHaveBeenCalled();
    rightClick(20, 20);
    fireEvent.click(document.querySelector(".viewer")!);
    expect(menu()).toBeNull();
    expect(closeSpy).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".viewer")!);
    expect(closeSpy).toHaveBeenCalledOnce();
  });

  it("notes save and copy outcomes: a cancelled save changes nothing, a copy replaces a failure", async () => {
    await open();
    const choose = async (label: string) => {
      rightClick(20, 20);
      await act(async () => fireEvent.click(screen.getByText(label)));
    };
    bridge.saveBlobAs.mockRejectedValueOnce("disk full");
    await choose("Сохранить как…");
    expect(note()).toBe("Не получилось: disk full");
    expect(bridge.saveBlobAs.mock.calls[0][1]).toBe("vyntra-f1");
    bridge.saveBlobAs.mockResolvedValueOnce(false);
    await choose("Сохранить как…");
    expect(note()).toBe("Не получилось: disk full");
    bridge.copyImageToClipboard.mockResolvedValueOnce();
    await choose("Копировать картинку");
    expect(note()).toBe("Скопировано");
    bridge.saveBlobAs.mockResolvedValueOnce(true);
    await choose("Сохранить как…");
    expect(note()).toBe("Сохранено");
    expect(menu()).toBeNull();
    // Opening the menu again and again never fetches the file again.
    expect(fetchMock).toHaveBeenCalledOnce();
  });
});
