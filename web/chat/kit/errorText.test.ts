import { describe, expect, it } from "vitest";
import { ApiError } from "../../service/api";
import { errorText } from "./errorText";

describe("errorText", () => {
  it.each([
    ["network", "Нет связи с сервером"],
    ["bad_credentials", "Неверный ник или пароль"],
    ["too_many_attempts", "Слишком много попыток, подожди 10 минут"],
    ["busy", "Собеседник сейчас в другом звонке"],
    ["weak_password", "Пароль должен быть не короче 8 символов"],
    ["gifs_limit", "GIPHY просит подождать: лимит запросов на этот час исчерпан"],
    ["gifs_unavailable", "GIPHY сейчас не отвечает, попробуй позже"],
    ["gifs_disabled", "Гифки на сервере не настроены"],
    ["http_502", "Что-то пошло не так (http_502)"],
    ["http_401", "Что-то пошло не так (http_401)"],
    ["cancelled", "Что-то пошло не так (cancelled)"],
    ["chat_not_found", "Что-то пошло не так (chat_not_found)"],
    ["", "Что-то пошло не так"],
  ])("ApiError %s", (code, text) => expect(errorText(new ApiError(0, code))).toBe(text));

  it.each([
    ["a plain error", new Error("boom")],
    ["a numeric code 0", Object.assign(new Error("x"), { code: 0 })],
    ["a null code", { code: null }],
    ["undefined", undefined],
    ["null", null],
    ["a string", "network"],
    ["a number", 42],
  ])("gives the bare text for %s", (_, value) => expect(errorText(value)).toBe("Что-то пошло не так"));

  it("shows other codes as they are, also names that objects inherit", () => {
    expect(errorText({ code: "toString" })).toBe("Что-то пошло не так (toString)");
    expect(errorText({ code: "constructor" })).toBe("Что-то пошло не так (constructor)");
    expect(errorText({ code: 7 })).toBe("Что-то пошло не так (7)");
  });

  it("matches codes case-sensitively", () => {
    expect(errorText({ code: "Network" })).toBe("Что-то пошло не так (Network)");
  });
});
