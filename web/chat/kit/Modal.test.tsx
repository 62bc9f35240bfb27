import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

afterEach(cleanup);

describe("Modal", () => {
  it("has a head with the title and a close button, then the children", () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal title="Новая группа" onClose={onClose} wide size="modal-settings">
        <p>body</p>
      </Modal>,
    );
    const dialog = container.querySelector(".overlay > .modal") as HTMLElement;
    expect(dialog.className).toBe("modal wide modal-settings");
    expect(dialog.firstElementChild?.className).toBe("modal-head");
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Новая группа");
    expect(dialog.lastElementChild?.textContent).toBe("body");
    const close = screen.getByTitle("Закрыть");
    expect(close.className).toBe("icon-btn");
    expect(close.textContent).toBe("✕");
    fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a press on the backdrop only", () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal title="t" onClose={onClose}>
        <input />
      </Modal>,
    );
    expect(container.querySelector(".modal")?.className).toBe("modal");
    fireEvent.mouseDown(container.querySelector(".modal") as Element);
    fireEvent.mouseDown(container.querySelector("input") as Element);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(container.querySelector(".overlay") as Element);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on an Esc that nobody used, and leaves an Esc used before it alone", () => {
    const onClose = vi.fn();
    const { unmount } = render(<Modal title="t" onClose={onClose} />);
    fireEvent.keyDown(window, { key: "Enter" });
    expect(onClose).not.toHaveBeenCalled();

    const esc = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    window.dispatchEvent(esc);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(esc.defaultPrevented).toBe(true);

    const used = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    used.preventDefault();
    window.dispatchEvent(used);
    expect(onClose).toHaveBeenCalledTimes(1);

    unmount();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes only the first of two dialogs on one Esc, and follows a new onClose", () => {
    const first = vi.fn();
    const second = vi.fn();
    const later = vi.fn();
    const { rerender } = render(
      <>
        <Modal title="a" onClose={first} />
        <Modal title="b" onClose={second} />
      </>,
    );
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    expect(first.mock.calls.length + second.mock.calls.length).toBe(1);

    rerender(<Modal title="a" onClose={later} />);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    expect(later).toHaveBeenCalledTimes(1);
  });
});
