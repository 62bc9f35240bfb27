import { HostCommand } from "../bridge/commands";
import { invoke, isDesktop } from "../bridge/ipc";

// The persisted theme choice and how it reaches a window.

export type ThemeChoice = "system" | "light" | "dark";

export const THEME_KEY = "vyntra.theme";

export const themeLabels: ReadonlyArray<{ choice: ThemeChoice; label: string }> = [
  { choice: "system", label: "Как в системе" },
  { choice: "light", label: "Светлая" },
  { choice: "dark", label: "Тёмная" },
];

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** "light" or "dark" when exactly that is stored; "system" for anything else. */
export function readTheme(): ThemeChoice {
  let stored: string | null = null;
  try {
    stored = storage()?.getItem(THEME_KEY) ?? null;
  } catch {
    stored = null;
  }
  return stored === "light" || stored === "dark" ? stored : "system";
}

/** Sets the page's theme attribute and, on the desktop, the window's own theme (without waiting). */
export function applyTheme(choice: ThemeChoice, desktop: boolean = isDesktop): void {
  const root = document.documentElement;
  if (choice === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", choice);
  if (desktop) {
    invoke(HostCommand.windowSetTheme, { value: choice === "system" ? null : choice }).catch(() => {});
  }
}

/** Stores the choice ("system" removes the key) and applies it to this window. */
export function chooseTheme(choice: ThemeChoice): void {
  try {
    const s = storage();
    if (choice === "system") s?.removeItem(THEME_KEY);
    else s?.setItem(THEME_KEY, choice);
  } catch {
    // Storage refused: the choice holds for this window until it closes.
  }
  applyTheme(choice);
}

/**
 * Applies the stored theme now and again whenever another window changes it
 * (local storage reports other windows' writes as `storage` events). Returns the unsubscribe.
 */
export function followStoredTheme(target: Window = window): () => void {
  applyTheme(readTheme());
  const onStorage = (event: StorageEvent) => {
    // A key of null means the whole storage was cleared, which drops the choice too.
    if (event.key === THEME_KEY || event.key === null) applyTheme(readTheme());
  };
  target.addEventListener("storage", onStorage);
  return () => target.removeEventListener("storage", onStorage);
}
