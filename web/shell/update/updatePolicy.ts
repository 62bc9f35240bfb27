// When the application looks for an update and when it installs one: never while a call is in
// progress or ringing in (the offer waits for the next periodic check), one install at a time, and
// no offer left on its installing text once an install did not happen.
import { version as appVersion } from "../../../package.json";
import { checkForUpdate, checkForUpdateQuiet, installUpdate } from "../../bridge/updates";
import { appStore } from "../../state/store";
import type { AppState, UpdateState } from "../../state/types";

export const FIRST_CHECK_DELAY_MS = 5_000;
export const CHECK_INTERVAL_MS = 1_800_000;

export interface UpdateStore {
  get(): AppState;
  set(patch: (state: AppState) => Partial<AppState>): void;
}

export interface UpdateBridge {
  checkForUpdate(): Promise<string | null>;
  checkForUpdateQuiet(): Promise<string | null>;
  installUpdate(): Promise<void>;
}

/** The settings page's line under its "Проверить" button. */
export interface ManualCheckStatus {
  busy: boolean;
  text: string;
  error: boolean;
}

/** The text of a failure from the host (a text) or from the page (an error). */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export class UpdatePolicy {
  private installing: Promise<void> | null = null;
  /** What the most recent check found: a version, null for nothing (or a failed check), undefined before any. */
  private held: string | null | undefined = undefined;

  constructor(
    private readonly store: UpdateStore,
    private readonly bridge: UpdateBridge,
    readonly appVersion: string,
  ) {}

  /** The automatic check: installs what it finds at once unless a call is in progress or ringing in. */
  async automaticCheck(): Promise<void> {
    if (this.busyInstalling()) return;
    const version = await this.bridge.checkForUpdateQuiet();
    this.held = version;
    if (version === null || this.busyInstalling()) return;
    const { call, incoming } = this.store.get();
    if (call !== null || incoming !== null) {
      this.setUpdate(() => ({ version, installing: false }));
      return;
    }
    this.setUpdate(() => ({ version, installing: true }));
    await this.install((text) => this.setUpdate(() => ({ version, installing: false, error: text })));
  }

  /** The banner's "Обновить". */
  async installFromBanner(): Promise<void> {
    let offered = this.store.get().update;
    if (offered === null || offered.installing) return;
    const atClick = offered;
    this.setUpdate(() => ({ ...atClick, installing: true }));
    if (this.held === null) {
      // A later check found nothing, so nothing is held for installing: look again first.
      let version: string | null;
      try {
        version = await this.bridge.checkForUpdate();
      } catch (failure) {
        this.setUpdate(() => ({ ...atClick, installing: false, error: failureText(failure) }));
        return;
      }
      this.held = version;
      if (version === null) {
        // The offer was withdrawn: the banner goes.
        this.store.set(() => ({ update: null }));
        return;
      }
      offered = { version, installing: true };
      this.setUpdate(() => ({ version, installing: true }));
    }
    const record = offered;
    await this.install((text) => this.setUpdate(() => ({ ...record, installing: false, error: text })));
  }

  /** The settings page's "Проверить"; `report` receives each status of the line under it. */
  async manualCheck(report: (status: ManualCheckStatus) => void): Promise<void> {
    report({ busy: true, text: "Проверяю…", error: false });
    try {
      const version = await this.bridge.checkForUpdate();
      this.held = version;
      if (version === null) {
        report({ busy: false, text: `Это последняя версия (${this.appVersion}).`, error: false });
        return;
      }
      if (this.store.get().call !== null) {
        report({
          busy: false,
          text: "Найдена версия " + version + ". Поставлю после звонка — или нажми «Обновить» в полосе сверху.",
          error: false,
        });
        this.setUpdate(() => ({ version, installing: false }));
        return;
      }
      report({
        busy: true,
        text: "Найдена версия " + version + " — скачиваю и ставлю, приложение перезапустится…",
        error: false,
      });
      this.setUpdate(() => ({ version, installing: true }));
      await this.sharedInstall();
      this.installDidNotHappen();
      report({ busy: false, text: "", error: false });
    } catch (failure) {
      const text = failureText(failure);
      report({ busy: false, text: "Не удалось обновиться: " + text, error: true });
      this.setUpdate((current) => (current === null ? null : { ...current, installing: false, error: text }));
    }
  }

  /** The first check after FIRST_CHECK_DELAY_MS, then one every CHECK_INTERVAL_MS; returns the stop. */
  startSchedule(): () => void {
    // A check is skipped while an install is under way.
    const run = () => void this.automaticCheck();
    const first = setTimeout(run, FIRST_CHECK_DELAY_MS);
    const repeat = setInterval(run, CHECK_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(repeat);
    };
  }

  private busyInstalling(): boolean {
    return this.installing !== null || this.store.get().update?.installing === true;
  }

  /** Runs the install, or joins the one already under way. */
  private sharedInstall(): Promise<void> {
    if (this.installing === null) {
      this.installing = this.bridge.installUpdate().finally(() => {
        this.installing = null;
      });
    }
    return this.installing;
  }

  private async install(onFailure: (text: string) => void): Promise<void> {
    try {
      await this.sharedInstall();
    } catch (failure) {
      onFailure(failureText(failure));
      return;
    }
    this.installDidNotHappen();
  }

  // A successful install ends the page with the restart; still being here means nothing was installed.
  private installDidNotHappen(): void {
    this.setUpdate((current) => (current?.installing ? { ...current, installing: false } : current));
  }

  private setUpdate(next: (current: UpdateState | null) => UpdateState | null): void {
    this.store.set((state) => ({ update: next(state.update) }));
  }
}

export const updatePolicy = new UpdatePolicy(
  appStore,
  { checkForUpdate, checkForUpdateQuiet, installUpdate },
  appVersion,
);
