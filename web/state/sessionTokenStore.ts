import { HostCommand } from "../bridge/commands";
import { invoke, isDesktop } from "../bridge/ipc";

// On the desktop the token lives only in the user's protected credential store, through the host;
// local storage keeps it only in a plain browser. The token is never logged.

export const TOKEN_STORAGE_KEY = "vyntra.token";

export interface SessionTokenStore {
  read(): Promise<string | null>;
  write(token: string): Promise<void>;
  remove(): Promise<void>;
}

function storageGet(): string | null {
  try {
    const token = localStorage.getItem(TOKEN_STORAGE_KEY);
    return token === null || token === "" ? null : token;
  } catch {
    return null;
  }
}

function storageSet(token: string): void {
  try {
    localStorage.setItem(TOKEN_STORAGE_KEY, token);
  } catch {
    // Storage refused (private mode, quota): the session lasts for this run only.
  }
}

function storageRemove(): void {
  try {
    localStorage.removeItem(TOKEN_STORAGE_KEY);
  } catch {
    // nothing stored that could be removed
  }
}

const browserStore: SessionTokenStore = {
  read: async () => storageGet(),
  write: async (token) => storageSet(token),
  remove: async () => storageRemove(),
};

async function protectedRead(): Promise<string | null> {
  try {
    const token = await invoke(HostCommand.credentialsRead, {});
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    // An unreadable store counts as empty: the login screen shows.
    return null;
  }
}

async function protectedWrite(token: string): Promise<void> {
  try {
    await invoke(HostCommand.credentialsWrite, { token });
  } catch {
    // Without a usable credential store the session lasts for this run only.
  }
}

const desktopStore: SessionTokenStore = {
  async read() {
    const stored = await protectedRead();
    if (stored !== null) return stored;
    // A token that an earlier version kept in local storage moves into the protected store
    // and is taken out of local storage even when the move fails, so it never stays in the clear.
    const legacy = storageGet();
    if (legacy === null) return null;
    storageRemove();
    await protectedWrite(legacy);
    return legacy;
  },
  write: protectedWrite,
  async remove() {
    storageRemove();
    try {
      await invoke(HostCommand.credentialsRemove, {});
    } catch {
      // The next start finds a token the service has already ended and signs out by itself.
    }
  },
};

export const sessionTokenStore: SessionTokenStore = isDesktop ? desktopStore : browserStore;
