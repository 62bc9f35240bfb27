import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../service/api";

const login = vi.hoisted(() => vi.fn<(nick: string, password: string) => Promise<void>>());
vi.mock("../state/controller/instance", () => ({ controller: { login } }));

const { LoginScreen } = await import("./LoginScreen");

const nickField = () => screen.getByPlaceholderText<HTMLInputElement>("Ник");
const passwordField = () => screen.getByPlaceholderText<HTMLInputElement>("Пароль");
const button = () => screen.getByRole<HTMLButtonElement>("button");

function fill(nick: string, password: string) {
  fireEvent.change(nickField(), { target: { value: nick } });
  fireEvent.change(passwordField(), { target: { value: password } });
}

beforeEach(() => {
  login.mockReset();
  render(<LoginScreen />);
});
afterEach(cleanup);

describe("login screen", () => {
  it("focuses the nick field and keeps the button disabled for a nick of spaces; Enter does nothing", () => {
    expect(document.activeElement).toBe(nickField());
    fill("   ", "demo");
    expect(button().disabled).toBe(true);
    fireEvent.submit(passwordField().form!);
    expect(login).not.toHaveBeenCalled();
  });

  it("sends the password as typed and sends once however often it is pressed", async () => {
    login.mockReturnValue(new Promise(() => {}));
    fill(" alice ", " secret ");
    fireEvent.click(button());
    fireEvent.submit(passwordField().form!);
    fireEvent.click(button());
    expect(login.mock.calls).toEqual([[" alice ", " secret "]]);
    expect(button().textContent).toBe("Входим…");
    expect(button().disabled).toBe(true);
  });

  it.each([
    ["bad_credentials", 401, "Неверный ник или пароль"],
    ["too_many_attempts", 429, "Слишком много попыток, подожди 10 минут"],
    ["network", 0, "Нет связи с сервером"],
    ["http_502", 502, "Что-то пошло не так (http_502)"],
  ])("shows %s as its text, keeps the fields and allows another try", async (code, status, text) => {
    login.mockRejectedValue(new ApiError(status, code));
    fill("alice", "wrong");
    await act(async () => fireEvent.click(button()));
    expect(screen.getByText(text).className).toBe("error");
    expect(nickField().value).toBe("alice");
    expect(passwordField().value).toBe("wrong");
    expect(button().textContent).toBe("Войти");
    expect(button().disabled).toBe(false);
    login.mockReturnValue(new Promise(() => {}));
    fireEvent.click(button());
    expect(login).toHaveBeenCalledTimes(2);
    expect(screen.queryByText(text)).toBeNull();
  });
});
