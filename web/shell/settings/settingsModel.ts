// Rules of the settings dialog that need no React: its pages, the enabled states of its buttons,
// its texts built from data, the device lists and how a row runs an action with messages.
import { version } from "../../../package.json";
import { errorText } from "../../chat/kit/errorText";

export const APP_VERSION: string = version;

export type SettingsPage = "profile" | "sound" | "notify" | "app" | "account";

export const settingsPages: ReadonlyArray<{ page: SettingsPage; label: string }> = [
  { page: "profile", label: "Профиль" },
  { page: "sound", label: "Звук и звонки" },
  { page: "notify", label: "Уведомления" },
  { page: "app", label: "Приложение" },
  { page: "account", label: "Аккаунт" },
];

export const NAME_MAX = 32;
export const PASSWORD_MIN = 8;

/** "Сохранить" is enabled for a name that is not blank and not exactly the saved one. */
export function canSaveName(field: string, saved: string | null | undefined): boolean {
  return field.trim() !== "" && field !== (saved ?? "");
}

/** Lengths count UTF-16 code units, as the service counts them. */
export function canChangePassword(current: string, next: string): boolean {
  return current !== "" && next.length >= PASSWORD_MIN;
}

export function dndDescription(nick: string): string {
  return (
    "Без звуков, всплывающих уведомлений и звонка входящего вызова. Друзья видят у тебя красный значок. Сообщение с @" +
    nick +
    " всё равно дозовётся."
  );
}

export function dndSuccessText(on: boolean): string {
  return on ? "«Не беспокоить» включено" : "«Не беспокоить» выключено";
}

export function versionLine(v: string = APP_VERSION): string {
  return "Vyntra " + v;
}

export function updatesDescription(v: string = APP_VERSION): string {
  return "Установлена версия " + v + ". Приложение само проверяет обновления при запуске и каждые полчаса.";
}

export interface DeviceOption {
  id: string;
  label: string;
}

/**
 * The options of a device list: each device by its label, or the fallback when it has none.
 * A chosen id that is not listed (a device unplugged, or labels withheld) stays selected as an
 * option of its own until the user picks another.
 */
export function deviceOptions(
  devices: ReadonlyArray<{ deviceId: string; label: string }>,
  chosen: string,
  fallback: string,
): DeviceOption[] {
  const options = devices.map((d) => ({ id: d.deviceId, label: d.label || fallback }));
  if (!options.some((o) => o.id === chosen)) options.unshift({ id: chosen, label: fallback });
  return options;
}

export interface MessageLines {
  setOk: (text: string) => void;
  setError: (text: string) => void;
}

/** Clears both lines, runs the action, then shows its success text or the failure's text. */
export async function runWithMessages(
  lines: MessageLines,
  action: () => Promise<unknown>,
  success: string,
): Promise<boolean> {
  lines.setOk("");
  lines.setError("");
  try {
    await action();
    lines.setOk(success);
    return true;
  } catch (error) {
    lines.setError(errorText(error));
    return false;
  }
}
