import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../state/controller/instance", async () => {
  const { appStore } = await import("../../state/store");
  return { controller: { store: appStore, forward: vi.fn(), openChat: vi.fn(async () => {}) } };
});
const files = vi.hoisted(() => ({
  fileUrl: vi.fn((_id: string) => new Promise<string>(() => {})),
  copyImageFile: vi.fn(async (_id: string) => {}),
  saveImageFile: vi.fn(async (_id: string) => true),
  cancelUpload: vi.fn(),
}));
vi.mock("../../state/files/instance", () => files);

const { ask } = await import("./dialogs");
const { Modal } = await import("../kit/Modal");
const { fitToWindow } = await import("./fitToWindow");
const { OverlayHost } = await import("./OverlayHost");
const store = await import("./overlayStore");
const { closeOverlay, openEmojiPopup, openMenu, overlayStore, setOverlay } = store;

function anchor(x = 10, y = 20, timeStamp = 5) {
  return { clientX: x, clientY: y, timeStamp, preventDefault: vi.fn() };
}

const item = (label: string, onClick = vi.fn()) => ({ label, icon: "•", onClick });

beforeEach(() => act(() => closeOverlay()));
afterEach(cleanup);

describe("overlay store", () => {
  it("answers a replaced confirmation false, exactly once, whatever replaces it", async () => {
    const replacements: (() => void)[] = [
      () => closeOverlay(),
      () => openMenu(anchor(), [item("x")]),
      () => openEmojiPopup({ x: 1, y: 1 }, () => {}),
      () => setOverlay({ kind: "forward", ms: [] }),
      () => void ask("b", "", "ok"),
    ];
    for (const replace of replacements) {
      const answer = ask("t", "x", "ok");
      const overlay = overlayStore.get();
      if (overlay?.kind !== "ask") throw new Error("no ask open");
      const spy = vi.fn(overlay.resolve);
      overlay.resolve = spy;
      replace();
      closeOverlay();
      overlay.resolve(true);
      expect(await answer).toBe(false);
      expect(spy).toHaveBeenNthCalledWith(1, false);
    }
  });

  it("calls the listeners at every change and records the event that opened a menu", () => {
    const listener = vi.fn();
    const stop = overlayStore.subscribe(listener);
    const event = anchor(30, 40, 77);
    openMenu(event, [item("a")], { picked: [], onPick: () => {} });
    expect(event.preventDefault).toHaveBeenCalled();
    expect(overlayStore.lastMenuTimeStamp).toBe(77);
    expect(overlayStore.get()).toMatchObject({ kind: "menu", x: 30, y: 40 });
    closeOverlay();
    expect(listener).toHaveBeenCalledTimes(2);
    stop();
  });

  it("places a box 6 px inside the window, above the anchor when there is no room below", () => {
    const view = { width: 800, height: 600 };
    const size = { width: 200, height: 150 };
    const cases: [number, number, { left: number; top: number }][] = [
      [100, 100, { left: 100, top: 100 }],
      [700, 100, { left: 594, top: 100 }],
      [100, 500, { left: 100, top: 350 }],
      [100, 444, { left: 100, top: 444 }],
      [-20, 100, { left: 6, top: 100 }],
    ];
    for (const [x, y, place] of cases) expect(fitToWindow(x, y, size, view)).toEqual(place);
    expect(fitToWindow(10, 590, { width: 10, height: 700 }, view)).toEqual({ left: 10, top: 6 });
  });
});

describe("OverlayHost window rules", () => {
  function contextMenu(target: Element, timeStamp?: number): MouseEvent {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 6 });
    if (timeStamp !== undefined) Object.defineProperty(event, "timeStamp", { value: timeStamp });
    act(() => void target.dispatchEvent(event));
    return event;
  }

  it("never lets the platform menu show; text fields get their menu, other targets close the open one", () => {
    render(
      <div>
        <p>plain</p>
        <input type="checkbox" />
        <input defaultValue="abc" />
        <textarea readOnly defaultValue="x" />
      </div>,
    );
    render(<OverlayHost />);
    const [checkbox, field] = Array.from(document.querySelectorAll("input"));
    const area = document.querySelector("textarea") as HTMLTextAreaElement;
    const labels = () => Array.from(document.querySelectorAll(".ctx-menu button")).map((b) => b.textContent);

    expect(contextMenu(field).defaultPrevented).toBe(true);
    expect(labels()).toEqual(["✂️Вырезать", "📋Копировать", "📥Вставить", "▭Выделить всё"]);
    contextMenu(area);
    expect(labels()).toEqual(["📋Копировать", "▭Выделить всё"]);
    expect(contextMenu(checkbox).defaultPrevented).toBe(true);
    expect(overlayStore.get()).toBeNull();

    act(() => openMenu(anchor(1, 1, 900), [item("own")]));
    // The same event that a view already used leaves its menu alone.
    contextMenu(screen.getByText("plain"), 900);
    expect(labels()).toEqual(["•own"]);
    expect(contextMenu(screen.getByText("plain")).defaultPrevented).toBe(true);
    expect(overlayStore.get()).toBeNull();
  });

  it("closes menus and popups on a press outside, blur and resize, but not dialogs", () => {
    render(<OverlayHost />);
    const closers: [string, () => void][] = [
      ["press", () => fireEvent.mouseDown(document.body)],
      ["blur", () => fireEvent.blur(window)],
      ["resize", () => fireEvent(window, new Event("resize"))],
    ];
    for (const [, close] of closers) {
      act(() => openMenu(anchor(), [item("a")]));
      act(() => {
        fireEvent.mouseDown(screen.getByText("a"));
      });
      expect(overlayStore.get()?.kind).toBe("menu");
      act(close);
      expect(overlayStore.get()).toBeNull();

      act(() => openEmojiPopup({ x: 1, y: 1 }, () => {}));
      act(close);
      expect(overlayStore.get()).toBeNull();

      const answer = vi.fn();
      act(() => void ask("Удалить?", "", "Удалить").then(answer));
      act(close);
      expect(overlayStore.get()?.kind).toBe("ask");
      act(() => closeOverlay());
    }
  });

  it("Escape closes whatever is open, answers a confirmation false and is used up", async () => {
    render(<OverlayHost />);
    const escape = () => {
      const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      act(() => void window.dispatchEvent(event));
      return event;
    };
    let answer: Promise<boolean> = Promise.resolve(true);
    act(() => {
      answer = ask("Удалить?", "", "Удалить");
    });
    expect(escape().defaultPrevented).toBe(true);
    expect(await answer).toBe(false);
    expect(overlayStore.get()).toBeNull();
    expect(screen.queryByRole("heading")).toBeNull();
    // Nothing open: the key is left to others (dialogs, the selection).
    expect(escape().defaultPrevented).toBe(false);
  });

  it("a confirmation above a dialog takes the first Escape; the dialog closes with the next", async () => {
    render(<OverlayHost />);
    const onClose = vi.fn();
    render(<Modal title="Группа" onClose={onClose} />);
    let answer: Promise<boolean> = Promise.resolve(true);
    act(() => {
      answer = ask("Удалить группу?", "", "Удалить группу");
    });
    const escape = () =>
      act(
        () =>
          void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })),
      );
    escape();
    expect(await answer).toBe(false);
    expect(onClose).not.toHaveBeenCalled();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("AskDialog", () => {
  it("shows the title, the text and the buttons; the confirm button has the focus", async () => {
    render(<OverlayHost />);
    let answer: Promise<boolean> = Promise.resolve(false);
    act(() => {
      answer = ask("Выйти из группы?", "«Команда»: вернуть тебя сможет любой участник.", "Выйти");
    });
    const box = document.querySelector(".overlay > .modal.ask") as HTMLElement;
    expect(box.querySelector("h2")?.textContent).toBe("Выйти из группы?");
    expect(box.querySelector("p")?.textContent).toBe("«Команда»: вернуть тебя сможет любой участник.");
    const [cancel, ok] = Array.from(box.querySelectorAll(".ask-actions button"));
    expect([cancel.className, cancel.textContent, ok.className, ok.textContent]).toEqual([
      "ghost",
      "Отмена",
      "danger",
      "Выйти",
    ]);
    expect(document.activeElement).toBe(ok);
    fireEvent.mouseDown(box);
    expect(overlayStore.get()?.kind).toBe("ask");
    act(() => {
      fireEvent.click(ok);
    });
    expect(overlayStore.get()).toBeNull();
    expect(await answer).toBe(true);

    act(() => {
      answer = ask("Выйти?", "", "Выйти", false);
    });
    expect(screen.getByText("Выйти").className).toBe("primary");
    act(() => {
      fireEvent.mouseDown(document.querySelector(".overlay") as Element);
    });
    expect(await answer).toBe(false);
  });
});

describe("ContextMenu", () => {
  it("closes before an item runs; reactions pick, and ＋ turns the menu into the emoji popup at its place", () => {
    render(<OverlayHost />);
    const seen: (string | null)[] = [];
    const onPick = vi.fn();
    const run = vi.fn(() => seen.push(overlayStore.get()?.kind ?? null));
    act(() =>
      openMenu(
        anchor(40, 50),
        [
          item("Ответить", run),
          "sep",
          { label: "Удалить", icon: "🗑", danger: true, onClick: run },
          { ...item("Нет"), disabled: true },
        ],
        {
          picked: ["🔥"],
          onPick,
        },
      ),
    );
    const menu = document.querySelector(".ctx-menu") as HTMLElement;
    const reactions = Array.from(menu.querySelectorAll(".ctx-reactions button"));
    expect(reactions.map((b) => b.textContent)).toEqual(["👍", "❤\uFE0F", "😂", "😮", "😢", "🔥", "＋"]);
    expect(reactions.filter((b) => b.classList.contains("on")).map((b) => b.textContent)).toEqual(["🔥"]);
    expect(menu.querySelectorAll(".ctx-sep")).toHaveLength(1);
    expect(screen.getByText("Удалить").className).toBe("danger-item");
    expect(screen.getByText<HTMLButtonElement>("Нет").disabled).toBe(true);

    act(() => {
      fireEvent.click(screen.getByText("Ответить"));
    });
    expect(seen).toEqual([null]);

    act(() => openMenu(anchor(40, 50), [], { picked: [], onPick }));
    act(() => {
      fireEvent.click(screen.getByText("😂"));
    });
    expect(onPick).toHaveBeenCalledWith("😂");
    expect(overlayStore.get()).toBeNull();

    act(() => openMenu(anchor(40, 50), [], { picked: [], onPick }));
    act(() => {
      fireEvent.click(screen.getByTitle("Все смайлики"));
    });
    expect(overlayStore.get()).toMatchObject({ kind: "emoji", x: 40, y: 50, keepOpen: false });
    act(() => {
      fireEvent.click(document.querySelector(".emoji-popup .emoji-grid button") as Element);
    });
    expect(onPick).toHaveBeenCalledTimes(2);
    expect(overlayStore.get()).toBeNull();
  });

  it("keeps the emoji popup open after a pick when asked to", () => {
    render(<OverlayHost />);
    const onPick = vi.fn();
    act(() => openEmojiPopup({ x: 5, y: 5 }, onPick, true));
    act(() => {
      fireEvent.click(document.querySelector(".emoji-popup .emoji-grid button") as Element);
    });
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(overlayStore.get()?.kind).toBe("emoji");
    act(() => setOverlay(null));
  });
});

describe("ImageOverlay", () => {
  const m = {
    id: 3,
    chat_id: 1,
    sender_id: 1,
    kind: "image" as const,
    created_at: new Date(2026, 2, 5, 9, 7).getTime(),
    body: JSON.stringify({ file: "f9", caption: "подпись", w: 1, h: 1 }),
    deleted: false,
    reply_to: null,
    reactions: {},
  };
  const rightClick = (el: Element) => fireEvent.contextMenu(el, { clientX: 5000, clientY: 5 });

  it("offers no menu before the image has loaded; shows the bar, the picture and the caption", async () => {
    let loaded = (_url: string) => {};
    files.fileUrl.mockImplementationOnce(() => new Promise<string>((r) => (loaded = r)));
    render(<OverlayHost />);
    act(() => setOverlay({ kind: "image", file: "f9", m }));
    expect(files.fileUrl).toHaveBeenCalledWith("f9");
    rightClick(document.querySelector(".viewer") as Element);
    expect(document.querySelector(".viewer .ctx-menu")).toBeNull();
    await act(async () => loaded("blob:pic"));
    expect(document.querySelector(".viewer img")?.getAttribute("src")).toBe("blob:pic");
    expect(document.querySelector(".viewer-bar span")?.textContent).toBe("Кто-то · 5 марта в 09:07");
    expect(document.querySelector(".viewer-caption")?.textContent).toBe("подпись");
    expect(document.querySelector(".viewer-hint")?.textContent).toBe("ПКМ — копировать или сохранить");

    rightClick(document.querySelector(".viewer img") as Element);
    const menu = document.querySelector(".viewer .ctx-menu") as HTMLElement;
    expect(menu.style.left).toBe(window.innerWidth - 230 + "px");
    fireEvent.click(document.querySelector(".viewer img") as Element);
    expect(document.querySelector(".viewer .ctx-menu")).toBeNull();
    expect(overlayStore.get()?.kind).toBe("image");
  });

  it("notes copy and save; a cancelled save notes nothing; a failure says so", async () => {
    files.fileUrl.mockResolvedValueOnce("blob:pic");
    render(<OverlayHost />);
    await act(async () => setOverlay({ kind: "image", file: "f9", m }));
    const run = async (label: string) => {
      rightClick(document.querySelector(".viewer img") as Element);
      await act(async () => fireEvent.click(screen.getByText(label)));
      return document.querySelector(".viewer-note")?.textContent ?? "";
    };
    expect(await run("Копировать картинку")).toBe("Скопировано");
    files.saveImageFile.mockResolvedValueOnce(false);
    expect(await run("Сохранить как…")).toBe("Скопировано");
    expect(await run("Сохранить как…")).toBe("Сохранено");
    files.copyImageFile.mockRejectedValueOnce(new Error("x"));
    expect(await run("Копировать картинку")).toBe("Не получилось");
    expect(files.copyImageFile).toHaveBeenCalledWith("f9");

    fireEvent.mouseDown(document.body);
    expect(overlayStore.get()?.kind).toBe("image");
    act(() => {
      fireEvent.click(document.querySelector(".viewer") as Element);
    });
    expect(overlayStore.get()).toBeNull();
  });
});
