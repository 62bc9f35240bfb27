import { readFile, realpath, stat } from "node:fs/promises";
import { extname, resolve, sep } from "node:path";
import { version } from "../../package.json";

const TYPES: Record<string, string> = {
  ".json": "application/json",
  ".sig": "text/plain; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
};

export interface UpdateFile {
  data: Buffer;
  mime: string;
}

const FEED = "windows.json";

/**
 * Without an update folder the service publishes a feed of the version it serves, with no package:
 * a client of that version finds itself up to date.
 */
function servedVersionFeed(): UpdateFile {
  return { data: Buffer.from(JSON.stringify({ version, platforms: {} })), mime: TYPES[".json"] };
}

/**
 * A file of the update folder by its path below /updates/; null when there is no such file or the path
 * leads outside the folder.
 */
export async function readUpdateFile(dir: string | null, relative: string): Promise<UpdateFile | null> {
  if (!dir) return relative === FEED ? servedVersionFeed() : null;
  if (relative === "" || relative.includes("\0")) return null;
  try {
    const root = await realpath(dir);
    const target = await realpath(resolve(root, relative));
    if (!target.startsWith(root + sep)) return null;
    if (!(await stat(target)).isFile()) return null;
    return { data: await readFile(target), mime: TYPES[extname(target).toLowerCase()] ?? "application/octet-stream" };
  } catch {
    return null;
  }
}
