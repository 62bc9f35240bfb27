import { useSyncExternalStore } from "react";
import { appStore, type AppStore } from "./store";
import type { AppState } from "./types";

/**
 * Reads a slice of the store and redraws when it is no longer identical.
 * The selector returns a slice by reference or a plain value; never a freshly built map, list or record.
 */
export function useAppStore<T>(selector: (state: AppState) => T, store: AppStore = appStore): T {
  const read = () => selector(store.get());
  return useSyncExternalStore(store.subscribe, read, read);
}
