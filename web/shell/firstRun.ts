import { autostartSetting } from "../bridge/autostart";
import { isDesktop } from "../bridge/ipc";

// On the first desktop start, start at login is switched on once. The flag records that this
// succeeded; after that the user's own choice in the settings stands.

export const AUTOSTART_FLAG = "vyntra.autostart-set";

export interface FirstRunDeps {
  desktop: boolean;
  enable: () => Promise<void>;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
}

function defaultStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const defaults = (): FirstRunDeps => ({
  desktop: isDesktop,
  enable: () => autostartSetting.set(true),
  storage: defaultStorage(),
});

/** Resolves when done; a failure leaves the flag unset (tried again at the next start) and is not reported. */
export async function enableStartAtLoginOnce(deps: FirstRunDeps = defaults()): Promise<void> {
  if (!deps.desktop || deps.storage === null) return;
  let flag: string | null;
  try {
    flag = deps.storage.getItem(AUTOSTART_FLAG);
  } catch {
    return;
  }
  if (flag !== null && flag !== "") return;
  try {
    await deps.enable();
    deps.storage.setItem(AUTOSTART_FLAG, "1");
  } catch {
    // Not enabled: nothing is stored, so the next start tries again.
  }
}
