import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../service/api";
import type { User } from "../../service/types";

// The settings dialog in a plain browser, against a stand-in controller: the pages, what each
// control stores or calls at once, and the texts of the success and error lines.

const fake = vi.hoisted(() => ({
  controller: {
    api: { rename: vi.fn(), changePassword: vi.fn(), loginLink: vi.fn() },
    setDnd: vi.fn(),
    setAvatar: vi.fn(),
    logout: vi.fn(),
    calls: { switchDevice: vi.fn(), setFilters: vi.fn() },
  },
  ask: vi.fn(),
  playSpeakerTest: vi.fn(),
  list: vi.fn(),
}));
vi.mock("../../state/controller/instance", () => ({ controller: fake.controller }));
vi.mock("../../chat/overlays/dialogs", () => ({ ask: fake.ask }));
vi.mock("../../calls/sounds", () => ({ playSpeakerTest: fake.playSpeakerTest }));
vi.mock("../../calls/SoundCheck", () => ({ SoundCheck: () => <div className="sound-check" /> }));
vi.mock("../../calls/audioDevices", async (original) => {
  const real = await original<typeof import("../../calls/audioDevices")>();
  return { ...real, audioDevices: { ...real.audioDevices, list: fake.list } };
});

const { SettingsDialog } = await import("../SettingsDialog");
const { appStore } = await import("../../state/store");

const alice: User = { id: 1, nick: "alice", name: "Алиса", avatar: "", status: "", online: true };

function device(kind: MediaDeviceKind, deviceId: string, label: string): MediaDeviceInfo {
  return { kind, deviceId, label, groupId: "", toJSON: () => ({}) };
}

const onClose = vi.fn();

async function open(me: User | null = alice) {
  appStore.set({ me });
  await act(async () => {
    render(<SettingsDialog onClose={onClose} />);
  });
}

async function goTo(page: string) {
  await act(async () => fireEvent.click(screen.getByRole("button", { name: page })));
}

async function click(element: HTMLElement) {
  await act(async () => fireEvent.click(element));
}

function type(field: HTMLElement, value: string) {
  fireEvent.change(field, { target: { value } });
}

const okLine = () => document.querySelector(".set-page > .ok")?.textContent ?? null;
const errorLine = () => document.querySelector(".set-page > .error")?.textContent ?? null;
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  appStore.reset();
  for (const fn of [
    fake.controller.api.rename,
    fake.controller.api.changePassword,
    fake.controller.setDnd,
    fake.controller.setAvatar,
  ]) {
    fn.mockReset().mockResolvedValue({});
  }
  fake.controller.logout.mockReset().mockResolvedValue(undefined);
  fake.controller.calls.switchDevice.mockReset().mockResolvedValue(undefined);
  fake.controller.calls.setFilters.mockReset().mockResolvedValue(undefined);
  fake.ask.mockReset();
  fake.playSpeakerTest.mockReset().mockResolvedValue(undefined);
  fake.list.mockReset().mockResolvedValue({ inputs: [], outputs: [] });
});
afterEach(cleanup);

describe("settings frame", () => {
  it("shows nothing until the user's record is known", async () => {
    await open(null);
    expect(document.querySelector(".modal")).toBeNull();
    await act(async () => appStore.set({ me: alice }));
    expect(document.querySelector(".modal.modal-settings")).not.toBeNull();
  });

  it("opens on the profile page with the five pages listed and the version line", async () => {
    await open();
    expect(screen.getByRole("heading", { name: "Настройки" })).toBeTruthy();
    const nav = Array.from(document.querySelectorAll(".set-nav > button"));
    expect(nav.map((b) => b.textContent)).toEqual(["Профиль", "Звук и звонки", "Уведомления", "Приложение", "Аккаунт"]);
    expect(nav[0].className).toBe("on");
    expect(document.querySelector(".set-page h3")?.textContent).toBe("Профиль");
    expect(document.querySelector(".set-version")?.textContent).toBe("Vyntra 0.23.0");
  });

  it("keeps a typed name across page switches but clears the success line", async () => {
    await open();
    const name = () => screen.getByPlaceholderText<HTMLInputElement>("Имя");
    type(name(), "Алиса ");
    await click(button("Сохранить"));
    expect(fake.controller.api.rename).toHaveBeenCalledWith("Алиса");
    expect(okLine()).toBe("Имя сохранено");
    type(name(), "Лиса");
    await goTo("Аккаунт");
    expect(document.querySelector(".set-page h3")?.textContent).toBe("Аккаунт");
    await goTo("Профиль");
    expect(name().value).toBe("Лиса");
    expect(okLine()).toBeNull();
  });
});

describe("profile page", () => {
  it.each([
    ["Алиса", true],
    ["   ", true],
    ["Алиса ", false],
    [" Лиса", false],
  ])("the name %j leaves «Сохранить» disabled: %s", async (value, disabled) => {
    await open();
    type(screen.getByPlaceholderText("Имя"), value);
    expect(button("Сохранить").disabled).toBe(disabled);
  });

  it("limits the name to 32 characters, shows the nick and a rename failure's text", async () => {
    await open();
    expect(screen.getByPlaceholderText<HTMLInputElement>("Имя").maxLength).toBe(32);
    expect(document.querySelector(".set-value")?.textContent).toBe("@alice");
    fake.controller.api.rename.mockRejectedValue(new ApiError(0, "network"));
    type(screen.getByPlaceholderText("Имя"), "Лиса");
    await click(button("Сохранить"));
    expect(errorLine()).toBe("Нет связи с сервером");
    expect(okLine()).toBeNull();
  });
});

describe("avatar editor on the profile page", () => {
  const picker = () => document.querySelector<HTMLInputElement>('.avatar-edit input[type="file"]')!;

  async function pick(file: File) {
    const input = picker();
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    await act(async () => fireEvent.change(input));
  }

  const gif = (size: number) => new File([new Uint8Array(size)], "a.gif", { type: "image/gif" });

  it("accepts the avatar types and offers upload when there is none, change and removal when there is one", async () => {
    await open();
    expect(picker().accept).toBe("image/png,image/jpeg,image/webp,image/gif");
    expect(screen.queryByRole("button", { name: "Убрать" })).toBeNull();
    expect(screen.getByRole("button", { name: "Загрузить аватар" })).toBeTruthy();
    await act(async () => appStore.set({ me: { ...alice, avatar: "av1" } }));
    expect(screen.getByRole("button", { name: "Сменить аватар" })).toBeTruthy();
    await click(button("Убрать"));
    expect(fake.controller.setAvatar).toHaveBeenCalledWith(null);
    expect(okLine()).toBe("Аватар убран");
  });

  it("uploads a GIF of exactly 2 MiB as it is and refuses one byte more before any request", async () => {
    await open();
    const whole = gif(2_097_152);
    await pick(whole);
    expect(fake.controller.setAvatar).toHaveBeenCalledWith(whole);
    expect(okLine()).toBe("Аватар обновлён");
    expect(picker().value).toBe("");

    fake.controller.setAvatar.mockClear();
    await pick(gif(2_097_153));
    expect(fake.controller.setAvatar).not.toHaveBeenCalled();
    expect(errorLine()).toBe("GIF для аватара — не больше 2 МБ");
    expect(okLine()).toBeNull();
  });

  it("shows an upload failure's text and clears the success line", async () => {
    await open();
    await pick(gif(100));
    fake.controller.setAvatar.mockRejectedValue(new ApiError(0, "network"));
    await pick(gif(100));
    expect(errorLine()).toBe("Нет связи с сервером");
    expect(okLine()).toBeNull();
  });

  describe("crop editor", () => {
    const drawn: unknown[][] = [];
    let encoded: { type?: string; quality?: unknown; result: Blob | null };

    beforeEach(() => {
      drawn.length = 0;
      encoded = { result: new Blob(["webp"], { type: "image/webp" }) };
      vi.stubGlobal(
        "createImageBitmap",
        vi.fn(async () => ({ width: 1000, height: 500, close: vi.fn() })),
      );
      vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:picture");
      vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
      vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
        () => ({ drawImage: (...args: unknown[]) => drawn.push(args.slice(1)) }) as unknown as CanvasRenderingContext2D,
      );
      vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation(function (callback, type, quality) {
        encoded.type = type;
        encoded.quality = quality;
        callback(encoded.result);
      });
    });
    afterEach(() => vi.unstubAllGlobals());

    const png = () => new File(["png"], "p.png", { type: "image/png" });
    const cropModal = () =>
      Array.from(document.querySelectorAll<HTMLElement>(".modal")).find(
        (m) => m.querySelector("h2")?.textContent === "Аватар",
      );
    const cropButton = (name: string) => within(cropModal()!).getByRole<HTMLButtonElement>("button", { name });

    it("centres the picture, saves the square under the stage as a 256 px WebP and closes", async () => {
      await open();
      await pick(png());
      const stage = document.querySelector<HTMLElement>(".crop-stage")!;
      const img = stage.querySelector("img")!;
      expect(img.style.width).toBe("560px");
      expect(img.style.transform).toBe("translate(-140px, 0px)");
      expect(document.querySelector(".crop-ring")).not.toBeNull();
      const slider = document.querySelector<HTMLInputElement>(".crop-zoom")!;
      expect([slider.min, slider.max, slider.step]).toEqual(["1", "5", "0.01"]);
      await act(async () => fireEvent.change(slider, { target: { value: "2" } }));
      expect(img.style.transform).toBe("translate(-420px, -140px)");

      await click(cropButton("Сохранить"));
      expect(drawn.map((args) => args.map((n) => Math.round(Number(n) * 1000) / 1000))).toEqual([
        [375, 125, 250, 250, 0, 0, 256, 256],
      ]);
      expect(encoded).toMatchObject({ type: "image/webp", quality: 0.9 });
      expect(fake.controller.setAvatar).toHaveBeenCalledWith(encoded.result);
      expect(cropModal()).toBeUndefined();
      expect(okLine()).toBe("Аватар обновлён");
      expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:picture");
    });

    it("zooms with the wheel about the stage centre, without scrolling what lies behind", async () => {
      await open();
      await pick(png());
      const stage = document.querySelector<HTMLElement>(".crop-stage")!;
      const wheel = (deltaY: number) => {
        const event = new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true });
        act(() => {
          stage.dispatchEvent(event);
        });
        return event;
      };
      expect(wheel(-100).defaultPrevented).toBe(true);
      const img = stage.querySelector("img")!;
      expect(parseFloat(img.style.width)).toBeCloseTo(616);
      expect(document.querySelector<HTMLInputElement>(".crop-zoom")!.value).toBe("1.1");
      wheel(100);
      wheel(100);
      expect(img.style.width).toBe("560px");
      expect(img.style.transform).toBe("translate(-140px, 0px)");
    });

    it.each([
      ["the encoder gives nothing", () => (encoded.result = null)],
      ["the upload fails", () => fake.controller.setAvatar.mockRejectedValue(new ApiError(0, "network"))],
    ])("reports inside the editor when %s and lets the user try again", async (_, fault) => {
      await open();
      await pick(png());
      fault();
      await click(cropButton("Сохранить"));
      expect(cropModal()?.querySelector(".error.small")?.textContent).toBe("Не получилось сохранить аватар");
      expect(cropButton("Сохранить").disabled).toBe(false);
      expect(errorLine()).toBeNull();
    });

    it("stays on «Сохраняю…» while the upload runs, and cancelling closes it", async () => {
      await open();
      fake.controller.setAvatar.mockReturnValue(new Promise(() => {}));
      await pick(png());
      await click(cropButton("Сохранить"));
      expect(cropButton("Сохраняю…").disabled).toBe(true);
      await click(cropButton("Отмена"));
      expect(cropModal()).toBeUndefined();
    });

    it("says so when the picture cannot be decoded", async () => {
      vi.stubGlobal(
        "createImageBitmap",
        vi.fn(async () => Promise.reject(new Error("bad"))),
      );
      await open();
      await pick(png());
      const modal = cropModal()!;
      expect(modal.querySelector(".error")?.textContent).toBe("Не получилось открыть картинку");
      expect(modal.querySelector(".crop-stage")).toBeNull();
      expect(modal.querySelector("button.primary")).toBeNull();
    });
  });
});

describe("sound page", () => {
  it("lists the devices, falling back to «Микрофон» and «Динамики» without labels, with the stored ones chosen", async () => {
    localStorage.setItem("vyntra.mic", "usb");
    fake.list.mockResolvedValue({
      inputs: [device("audioinput", "default", ""), device("audioinput", "usb", "")],
      outputs: [device("audiooutput", "default", ""), device("audiooutput", "hdmi", "HDMI")],
    });
    await open();
    await goTo("Звук и звонки");
    const [mic, noise, speaker] = Array.from(document.querySelectorAll("select"));
    expect(Array.from(mic.options).map((o) => o.textContent)).toEqual(["Микрофон", "Микрофон"]);
    expect(mic.value).toBe("usb");
    expect(Array.from(speaker.options).map((o) => o.textContent)).toEqual(["Динамики", "HDMI"]);
    expect(speaker.value).toBe("default");
    expect(Array.from(noise.options).map((o) => o.value)).toEqual(["dfn", "browser", "off"]);
  });

  it("switches devices and filters at once through the call controller, without messages", async () => {
    localStorage.setItem("vyntra.mic.filters", JSON.stringify({ noise: "off", gain: true }));
    fake.list.mockResolvedValue({
      inputs: [device("audioinput", "usb", "USB")],
      outputs: [device("audiooutput", "hdmi", "HDMI")],
    });
    fake.controller.calls.switchDevice.mockRejectedValue(new Error("gone"));
    await open();
    await goTo("Звук и звонки");
    const [mic, noise, speaker] = Array.from(document.querySelectorAll("select"));
    await act(async () => fireEvent.change(mic, { target: { value: "usb" } }));
    await act(async () => fireEvent.change(speaker, { target: { value: "hdmi" } }));
    expect(fake.controller.calls.switchDevice.mock.calls).toEqual([
      ["audioinput", "usb"],
      ["audiooutput", "hdmi"],
    ]);
    expect(mic.value).toBe("usb");
    expect(noise.value).toBe("off");
    await act(async () => fireEvent.change(noise, { target: { value: "browser" } }));
    const gain = screen.getByRole("switch", { name: "Автоусиление" });
    expect(gain.getAttribute("aria-checked")).toBe("true");
    await click(gain);
    expect(fake.controller.calls.setFilters.mock.calls).toEqual([
      [{ noise: "browser", gain: true }],
      [{ noise: "browser", gain: false }],
    ]);
    expect(gain.getAttribute("aria-checked")).toBe("false");
    expect(gain.className).toBe("switch");
    expect(okLine()).toBeNull();
    expect(errorLine()).toBeNull();
  });

  it("plays the speaker test on the chosen speaker and shows its failure", async () => {
    localStorage.setItem("vyntra.speaker", "hdmi");
    await open();
    await goTo("Звук и звонки");
    fake.playSpeakerTest.mockRejectedValue(new Error("no audio"));
    await click(button("Проиграть"));
    expect(fake.playSpeakerTest).toHaveBeenCalledWith("hdmi");
    expect(errorLine()).toBe("Не удалось проиграть звук");
  });

  it("shows the call shortcuts as keys joined by «+»", async () => {
    await open();
    await goTo("Звук и звонки");
    const cells = Array.from(document.querySelectorAll(".keys > span")).map((s) => s.textContent);
    expect(cells).toEqual([
      "Ctrl+D",
      "выключить или включить микрофон",
      "Ctrl+Shift+D",
      "выключить звук собеседников (и микрофон); это видят все",
    ]);
    expect(document.querySelectorAll(".keys kbd").length).toBe(5);
  });

  it("shows nothing when the devices cannot be listed", async () => {
    fake.list.mockRejectedValue(new Error("no media"));
    await open();
    await goTo("Звук и звонки");
    expect(Array.from(document.querySelectorAll("select")[0].options).map((o) => o.textContent)).toEqual(["Микрофон"]);
    expect(errorLine()).toBeNull();
  });
});

describe("notifications page", () => {
  it("names the user's nick and switches do-not-disturb with its success texts", async () => {
    await open();
    await goTo("Уведомления");
    expect(document.querySelector(".set-desc")?.textContent).toBe(
      "Без звуков, всплывающих уведомлений и звонка входящего вызова. Друзья видят у тебя красный значок. Сообщение с @alice всё равно дозовётся.",
    );
    const dnd = screen.getByRole("switch", { name: "Не беспокоить" });
    await click(dnd);
    expect(fake.controller.setDnd).toHaveBeenCalledWith(true);
    expect(okLine()).toBe("«Не беспокоить» включено");
    // The switch follows the record the server sends back, not the click.
    expect(dnd.getAttribute("aria-checked")).toBe("false");
    await act(async () => appStore.set({ me: { ...alice, status: "dnd" } }));
    expect(dnd.getAttribute("aria-checked")).toBe("true");
    expect(dnd.className).toBe("switch on");
    await click(dnd);
    expect(fake.controller.setDnd).toHaveBeenLastCalledWith(false);
    expect(okLine()).toBe("«Не беспокоить» выключено");
    fake.controller.setDnd.mockRejectedValue(new ApiError(0, "network"));
    await click(dnd);
    expect(errorLine()).toBe("Нет связи с сервером");
    expect(okLine()).toBeNull();
  });
});

describe("application page in a browser", () => {
  it("shows only the theme group; a choice is stored and applied at once", async () => {
    localStorage.setItem("vyntra.theme", "blue");
    await open();
    await goTo("Приложение");
    expect(document.querySelectorAll(".set-group").length).toBe(1);
    expect(screen.queryByRole("button", { name: "Проверить" })).toBeNull();
    const group = screen.getByRole("radiogroup", { name: "Тема" });
    expect(group.className).toBe("seg");
    const radios = screen.getAllByRole("radio");
    expect(radios.map((r) => r.textContent)).toEqual(["Как в системе", "Светлая", "Тёмная"]);
    expect(radios.map((r) => r.getAttribute("aria-checked"))).toEqual(["true", "false", "false"]);

    await click(radios[2]);
    expect(localStorage.getItem("vyntra.theme")).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(radios[2].className).toBe("on");
    await click(radios[1]);
    expect(localStorage.getItem("vyntra.theme")).toBe("light");
    expect(document.documentElement.dataset.theme).toBe("light");
    await click(radios[0]);
    expect(localStorage.getItem("vyntra.theme")).toBeNull();
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    expect(radios[0].getAttribute("aria-checked")).toBe("true");
  });
});

describe("account page", () => {
  const current = () => screen.getByPlaceholderText<HTMLInputElement>("Текущий пароль");
  const next = () => screen.getByPlaceholderText<HTMLInputElement>("Новый пароль");

  it("enables «Сменить пароль» from 8 characters with a current password, sends both as typed, then empties them", async () => {
    await open();
    await goTo("Аккаунт");
    expect([current().type, current().autocomplete, next().type, next().autocomplete]).toEqual([
      "password",
      "current-password",
      "password",
      "new-password",
    ]);
    type(next(), " 234567");
    expect(button("Сменить пароль").disabled).toBe(true);
    type(next(), " 2345678");
    expect(button("Сменить пароль").disabled).toBe(true);
    type(current(), " demo ");
    expect(button("Сменить пароль").disabled).toBe(false);
    type(next(), "1234567");
    expect(button("Сменить пароль").disabled).toBe(true);
    type(next(), " 2345678");
    await click(button("Сменить пароль"));
    expect(fake.controller.api.changePassword).toHaveBeenCalledWith(" demo ", " 2345678");
    expect(okLine()).toBe("Пароль изменён, другие устройства вышли из аккаунта");
    expect([current().value, next().value]).toEqual(["", ""]);
  });

  it.each([
    ["weak_password", 400, "Пароль должен быть не короче 8 символов"],
    ["bad_credentials", 403, "Неверный ник или пароль"],
    ["network", 0, "Нет связи с сервером"],
  ])("shows %s as its text and keeps both fields", async (code, status, text) => {
    fake.controller.api.changePassword.mockRejectedValue(new ApiError(status, code));
    await open();
    await goTo("Аккаунт");
    type(current(), "demo");
    type(next(), "12345678");
    await click(button("Сменить пароль"));
    expect(errorLine()).toBe(text);
    expect(okLine()).toBeNull();
    expect([current().value, next().value]).toEqual(["demo", "12345678"]);
  });

  it("keeps typed passwords across page switches", async () => {
    await open();
    await goTo("Аккаунт");
    type(current(), "demo");
    await goTo("Профиль");
    await goTo("Аккаунт");
    expect(current().value).toBe("demo");
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("signs out only after the confirmation (answer %s)", async (answer, calls) => {
    fake.ask.mockResolvedValue(answer);
    await open();
    await goTo("Аккаунт");
    await click(button("Выйти"));
    expect(fake.ask).toHaveBeenCalledWith(
      "Выйти из аккаунта?",
      "На этом компьютере придётся снова ввести ник и пароль.",
      "Выйти",
      true,
    );
    expect(fake.controller.logout).toHaveBeenCalledTimes(calls);
    if (calls) expect(fake.controller.logout).toHaveBeenCalledWith();
  });
});
