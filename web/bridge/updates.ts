import { HostCommand } from "./commands";
import { Channel, invoke, isDesktop } from "./ipc";

export const UPDATE_CHECK_TIMEOUT_MS = 30_000;

/** The updater's description of an available update, as its check returns it. */
export interface FoundUpdate {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
  rid?: number;
}

// Replaced by every completed check; what installUpdate installs.
let found: FoundUpdate | null = null;

function asFoundUpdate(answer: unknown): FoundUpdate | null {
  if (answer === null || answer === undefined) return null;
  if (typeof answer !== "object" || typeof (answer as { version?: unknown }).version !== "string") {
    throw new Error("malformed update check answer");
  }
  const record = answer as Record<string, unknown>;
  const update: FoundUpdate = { version: record.version as string };
  if (typeof record.currentVersion === "string") update.currentVersion = record.currentVersion;
  if (typeof record.date === "string") update.date = record.date;
  if (typeof record.body === "string") update.body = record.body;
  if (typeof record.rid === "number") update.rid = record.rid;
  return update;
}

/** The new version's text, or null when there is none; rejects with the host's error. */
export async function checkForUpdate(): Promise<string | null> {
  if (!isDesktop) return null;
  const answer = await invoke(HostCommand.updaterCheck, { timeout: UPDATE_CHECK_TIMEOUT_MS });
  found = asFoundUpdate(answer);
  return found === null ? null : found.version;
}

export async function checkForUpdateQuiet(): Promise<string | null> {
  try {
    return await checkForUpdate();
  } catch (error) {
    console.warn("update check failed", error);
    return null;
  }
}

export async function installUpdate(): Promise<void> {
  if (!isDesktop || found === null) return;
  const progress = new Channel();
  const payload: Record<string, unknown> = { onEvent: progress.ref };
  if (found.rid !== undefined) payload.rid = found.rid;
  await invoke(HostCommand.updaterDownloadAndInstall, payload);
  await invoke(HostCommand.processRestart, {});
}
