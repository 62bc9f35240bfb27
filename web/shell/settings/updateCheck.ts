// The manual update check behind "Проверить" on the application page.
import type { UpdateState } from "../../state/types";
import { APP_VERSION } from "./settingsModel";

export interface UpdateCheckStatus {
  busy: boolean;
  text: string;
  error: boolean;
}

export interface UpdateCheckDeps {
  /** The new version, or null when there is none; failures reach the caller. */
  check: () => Promise<string | null>;
  install: () => Promise<void>;
  /** Whether a call is in progress when asked (a call only ringing in does not count). */
  inCall: () => boolean;
  setUpdate: (next: (current: UpdateState | null) => UpdateState | null) => void;
  setStatus: (status: UpdateCheckStatus) => void;
  version?: string;
}

/** The text of a failure: the host rejects with a plain text; other failures carry a message. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export async function manualUpdateCheck(deps: UpdateCheckDeps): Promise<void> {
  deps.setStatus({ busy: true, text: "Проверяю…", error: false });
  try {
    const found = await deps.check();
    if (found === null) {
      deps.setStatus({
        busy: false,
        text: "Это последняя версия (" + (deps.version ?? APP_VERSION) + ").",
        error: false,
      });
      return;
    }
    if (deps.inCall()) {
      deps.setStatus({
        busy: false,
        text: "Найдена версия " + found + ". Поставлю после звонка — или нажми «Обновить» в полосе сверху.",
        error: false,
      });
      deps.setUpdate(() => ({ version: found, installing: false }));
      return;
    }
    deps.setStatus({
      busy: true,
      text: "Найдена версия " + found + " — скачиваю и ставлю, приложение перезапустится…",
      error: false,
    });
    deps.setUpdate(() => ({ version: found, installing: true }));
    await deps.install();
  } catch (error) {
    const text = failureText(error);
    deps.setStatus({ busy: false, text: "Не удалось обновиться: " + text, error: true });
    deps.setUpdate((current) =>
      current === null ? null : { version: current.version, installing: false, error: text },
    );
  }
}
