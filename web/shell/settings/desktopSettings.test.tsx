import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { User } from "../../service/types";

// The application page inside the desktop host: the window theme, start at login and the manual
// update check, through a stand-in of the host's command bridge.

type Handler = (payload: unknown) => unknown;

const host = vi.hoisted(() => {
  const handlers = new Map<string, Handler>();
  const calls: { command: string; payload: unknown }[] = [];
  window.__VYNTRA_IPC__ = {
    isDesktop: true,
    invoke: async (command: string, payload?: unknown) => {
      calls.push({ command, payload });
      const handler = handlers.get(command);
      // The host refuses an unknown command with this text, not an Error.
      // eslint-disable-next-line @typescript-eslint/only-throw-error
      if (!handler) throw "Command " + command + " not found";
      return handler(payload);
    },
    createChannel: () => ({ __vyntraChannel: 1 }),
  };
  return { handlers, calls };
});

vi.mock("../../state/controller/instance", () => ({ controller: { api: {}, calls: {} } }));
vi.mock("../../calls/audioDevices", async (original) => {
  const real = await original<typeof import("../../calls/audioDevices")>();
  return { ...real, audioDevices: { ...real.audioDevices, list: async () => ({ inputs: [], outputs: [] }) } };
});

const { SettingsDialog } = await import("../SettingsDialog");
const { appStore } = await import("../../state/store");

const alice: User = { id: 1, nick: "alice", name: "Алиса", avatar: "", status: "", online: true };
let autostartOn = false;

function on(command: string, handler: Handler) {
  host.handlers.set(command, handler);
}
const sent = (command: string) => host.calls.filter((c) => c.command === command).map((c) => c.payload);

async function openAppPage() {
  appStore.set({ me: alice });
  await act(async () => {
    render(<SettingsDialog onClose={() => {}} />);
  });
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Приложение" })));
}

async function click(element: HTMLElement) {
  await act(async () => fireEvent.click(element));
}

const status = () => document.querySelector(".set-group:last-of-type > .small");
const checkButton = () => screen.getByRole<HTMLButtonElement>("button", { name: "Проверить" });

beforeEach(() => {
  localStorage.clear();
  appStore.reset();
  host.calls.length = 0;
  host.handlers.clear();
  autostartOn = false;
  on("plugin:autostart|is_enabled", () => autostartOn);
  on("plugin:autostart|enable", () => {
    autostartOn = true;
    return null;
  });
  on("plugin:autostart|disable", () => {
    autostartOn = false;
    return null;
  });
  on("plugin:window|set_theme", () => null);
  on("plugin:updater|check", () => null);
  on("plugin:updater|download_and_install", () => null);
  on("plugin:process|restart", () => null);
});
afterEach(cleanup);

describe("application page on the desktop", () => {
  it("shows the theme, start-at-login and updates groups with the application's version", async () => {
    await openAppPage();
    expect(document.querySelectorAll(".set-group").length).toBe(3);
    expect(screen.getByRole("switch", { name: "Запускать при входе в систему" })).toBeTruthy();
    expect(screen.getByText(/^Установлена версия/).textContent).toBe(
      "Установлена версия 0.23.0. Приложение само проверяет обновления при запуске и каждые полчаса.",
    );
    expect(document.querySelector(".set-version")?.textContent).toBe("Vyntra 0.23.0");
  });

  it("sends the window theme without waiting, null for the system's", async () => {
    on("plugin:window|set_theme", () => Promise.reject("no window"));
    await openAppPage();
    await click(screen.getByRole("radio", { name: "Тёмная" }));
    await click(screen.getByRole("radio", { name: "Как в системе" }));
    expect(sent("plugin:window|set_theme")).toEqual([{ value: "dark" }, { value: null }]);
    expect(localStorage.getItem("vyntra.theme")).toBeNull();
  });

  it("reads start at login when opened and changes it through the host; a failure changes nothing", async () => {
    autostartOn = true;
    await openAppPage();
    const toggle = screen.getByRole("switch", { name: "Запускать при входе в систему" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    await click(toggle);
    expect(autostartOn).toBe(false);
    expect(toggle.getAttribute("aria-checked")).toBe("false");

    on("plugin:autostart|enable", () => Promise.reject("denied"));
    await click(toggle);
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(document.querySelector(".set-page > .error")).toBeNull();
    // The first-run flag belongs to the first start only.
    expect(localStorage.getItem("vyntra.autostart-set")).toBeNull();
  });

  it("leaves start at login off when it cannot be read", async () => {
    on("plugin:autostart|is_enabled", () => Promise.reject("no autostart"));
    await openAppPage();
    expect(screen.getByRole("switch", { name: "Запускать при входе в систему" }).getAttribute("aria-checked")).toBe(
      "false",
    );
  });
});

describe("manual update check", () => {
  it("reports the latest version, disabling the button while it checks", async () => {
    let answer: (value: unknown) => void = () => {};
    on("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    await openAppPage();
    await click(checkButton());
    expect(status()?.textContent).toBe("Проверяю…");
    expect(checkButton().disabled).toBe(true);
    await act(async () => answer(null));
    expect(status()?.textContent).toBe("Это последняя версия (0.23.0).");
    expect(status()?.className).toBe("muted small");
    expect(checkButton().disabled).toBe(false);
    expect(appStore.get().update).toBeNull();
  });

  it("during a call only offers the update in the banner", async () => {
    on("plugin:updater|check", () => ({ version: "0.24.0" }));
    await openAppPage();
    appStore.set({ call: {} as never });
    await click(checkButton());
    expect(status()?.textContent).toBe(
      "Найдена версия 0.24.0. Поставлю после звонка — или нажми «Обновить» в полосе сверху.",
    );
    expect(appStore.get().update).toEqual({ version: "0.24.0", installing: false });
    expect(sent("plugin:updater|download_and_install")).toEqual([]);
  });

  it("installs at once with no call (a ringing one does not count)", async () => {
    on("plugin:updater|check", () => ({ version: "0.24.0", rid: 7 }));
    on("plugin:updater|download_and_install", () => new Promise(() => {}));
    await openAppPage();
    appStore.set({ incoming: {} as never });
    await click(checkButton());
    expect(status()?.textContent).toBe("Найдена версия 0.24.0 — скачиваю и ставлю, приложение перезапустится…");
    expect(checkButton().disabled).toBe(true);
    expect(appStore.get().update).toEqual({ version: "0.24.0", installing: true });
    expect(sent("plugin:updater|download_and_install")).toEqual([{ onEvent: { __vyntraChannel: 1 }, rid: 7 }]);
  });

  it("shows a failed install as an error and attaches it to the offered update", async () => {
    on("plugin:updater|check", () => ({ version: "0.24.0" }));
    on("plugin:updater|download_and_install", () => Promise.reject("signature mismatch"));
    await openAppPage();
    await click(checkButton());
    expect(status()?.textContent).toBe("Не удалось обновиться: signature mismatch");
    expect(status()?.className).toBe("error small");
    expect(appStore.get().update).toEqual({ version: "0.24.0", installing: false, error: "signature mismatch" });
    expect(checkButton().disabled).toBe(false);
  });

  it("shows a failed check, leaving no update when none was offered", async () => {
    on("plugin:updater|check", () => Promise.reject("feed unreachable"));
    await openAppPage();
    await click(checkButton());
    expect(status()?.textContent).toBe("Не удалось обновиться: feed unreachable");
    expect(appStore.get().update).toBeNull();
  });
});
