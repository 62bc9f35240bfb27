import { readFile, realpath, stat } from "node:fs/promises";
import { extname, resolve, sep } from "node:path";

const TYPES: Record<string, string> = {
  ".json": "application/json",
  ".sig": "text/plain; charset=utf-8",
  ".txt": "text/plain; charset=utf-8",
};

export interface UpdateFile {
  data: Buffer;
  mime: string;
}

/**
 * A file of the update folder by its path below /updates/; null when there is no folder, no such file,
 * or the path leads outside the folder.
 */
export async function readUpdateFile(dir: string | null, relative: string): Promise<UpdateFile | null> {
  if (!dir || relative === "" || relative.includes("\0")) return null;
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
