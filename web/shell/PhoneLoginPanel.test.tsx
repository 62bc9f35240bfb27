import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoginLink } from "../service/types";

const loginLink = vi.hoisted(() => vi.fn<() => Promise<LoginLink>>());
vi.mock("../state/controller/instance", () => ({ controller: { api: { loginLink } } }));

const { PhoneLoginPanel } = await import("./PhoneLoginPanel");

const NOW = Date.UTC(2026, 0, 10, 12, 0, 0);
const countdown = () => document.querySelector(".set-desc")?.textContent ?? null;

async function press(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    // Let the link request and the encoder finish.
    await vi.advanceTimersByTimeAsync(0);
  });
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  loginLink.mockReset();
  render(<PhoneLoginPanel />);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("phone login panel", () => {
  it("shows the code with a countdown that starts right and ticks each second, then expires", async () => {
    loginLink.mockResolvedValue({ url: "https://svc.test/l/abc", expires_at: NOW + 90_500 });
    await press("Показать QR-код");
    const img = screen.getByAltText<HTMLImageElement>("QR-код для входа на телефоне");
    expect(img.src.startsWith("data:image/svg+xml;utf8,")).toBe(true);
    expect(decodeURIComponent(img.src.slice("data:image/svg+xml;utf8,".length))).toContain("<svg");
    expect(countdown()).toBe("Ещё 1:30. Никому не показывай: код входит в твой аккаунт.");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(countdown()).toBe("Ещё 1:29. Никому не показывай: код входит в твой аккаунт.");
    await act(() => vi.advanceTimersByTimeAsync(81_000));
    expect(countdown()).toContain("Ещё 0:08.");
    await act(() => vi.advanceTimersByTimeAsync(9000));
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByRole("button", { name: "Код истёк — показать новый" })).toBeTruthy();
  });

  it("never shows a link that has already expired", async () => {
    loginLink.mockResolvedValue({ url: "https://svc.test/l/old", expires_at: NOW - 1 });
    await press("Показать QR-код");
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByRole("button", { name: "Код истёк — показать новый" })).toBeTruthy();
  });

  it("hides the code on request and asks for a new link the next time", async () => {
    loginLink.mockResolvedValue({ url: "https://svc.test/l/1", expires_at: NOW + 600_000 });
    await press("Показать QR-код");
    await press("Скрыть");
    expect(screen.queryByRole("img")).toBeNull();
    await press("Показать QR-код");
    expect(loginLink).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("img")).toBeTruthy();
  });

  it("reports a failed request under the button and keeps an expired code's wording", async () => {
    loginLink.mockResolvedValueOnce({ url: "https://svc.test/l/1", expires_at: NOW + 2000 });
    await press("Показать QR-код");
    await act(() => vi.advanceTimersByTimeAsync(2000));
    loginLink.mockRejectedValueOnce(new Error("network"));
    await press("Код истёк — показать новый");
    expect(screen.getByText("Не удалось получить код. Проверь связь с сервером.").className).toBe("error");
    expect(screen.getByRole("button", { name: "Код истёк — показать новый" })).toBeTruthy();
  });
});
