// What the cold-start and memory benchmarks share: launching a program with its own user
// folders and a debugging port, reading its first contentful paint over that port, the PSS of
// its whole process tree, and the figures' summaries.
import { spawn, type ChildProcess } from "node:child_process";
import { closeSync, existsSync, openSync, readSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import WebSocket from "ws";
import { buildDir, freePort, makeSandbox, repoRoot, sleep, type Sandbox } from "../../e2e/host/harness";

export const hostExe = process.env.VYNTRA_EXE ?? join(buildDir, "host/vyntra");
export const bareExe =
  process.env.VYNTRA_BARE_VIEW ??
  join(process.env.VYNTRA_BENCH_BUILD_DIR ?? join(repoRoot, "build-bench"), "bench/bare_view");

/** A page over the debugging protocol. */
export class Cdp {
  private nextId = 1;
  private waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private constructor(private socket: WebSocket) {
    socket.on("message", (data) => {
      const message = JSON.parse((data as Buffer).toString()) as {
        id?: number;
        result?: unknown;
        error?: { message: string };
      };
      const call = message.id === undefined ? undefined : this.waiting.get(message.id);
      if (!call) return;
      this.waiting.delete(message.id!);
      if (message.error) call.reject(new Error(message.error.message));
      else call.resolve(message.result);
    });
  }

  static async open(url: string): Promise<Cdp> {
    const socket = new WebSocket(url);
    await new Promise<void>((ok, fail) => {
      socket.once("open", () => ok());
      socket.once("error", fail);
    });
    return new Cdp(socket);
  }

  send<T = unknown>(method: string, params: Record<string, unknown> = {}): Promise<T> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve: resolve as (v: unknown) => void, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  async evaluate<T = unknown>(expression: string): Promise<T> {
    const result = await this.send<{
      result: { value?: T };
      exceptionDetails?: { text: string; exception?: { description?: string } };
    }>("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (result.exceptionDetails)
      throw new Error(result.exceptionDetails.exception?.description ?? result.exceptionDetails.text);
    return result.result.value as T;
  }

  close(): void {
    this.socket.close();
  }
}

export interface Launched {
  proc: ChildProcess;
  pid: number;
  /** Wall-clock time (ms since the epoch) just before the process was started. */
  startedAt: number;
  debugPort: number;
  sandbox: Sandbox;
  output: () => string;
}

/** Starts `exe` with a fresh home and XDG folders and a debugging port of its own. */
export async function launch(exe: string, args: string[] = []): Promise<Launched> {
  if (!existsSync(exe)) throw new Error(`missing ${exe}`);
  const sandbox = makeSandbox();
  const debugPort = await freePort();
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    ...sandbox.env,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
  };
  delete env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS;
  let output = "";
  const startedAt = Date.now();
  const proc = spawn(exe, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  proc.stdout.on("data", (d) => (output += String(d)));
  proc.stderr.on("data", (d) => (output += String(d)));
  return { proc, pid: proc.pid!, startedAt, debugPort, sandbox, output: () => output };
}

/** Ends the program and every process it started, and removes its home. */
export async function stop(p: Launched): Promise<void> {
  const tree = descendants(p.pid);
  if (p.proc.exitCode === null && p.proc.signalCode === null) {
    const exited = new Promise((r) => p.proc.once("exit", r));
    p.proc.kill("SIGTERM");
    const timer = setTimeout(() => p.proc.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }
  for (let i = 0; i < 50 && tree.some(alive); i++) await sleep(100);
  for (const pid of tree.filter(alive)) process.kill(pid, "SIGKILL");
  rmSync(p.sandbox.home, { recursive: true, force: true });
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function poll<T>(what: string, probe: () => Promise<T | undefined>, timeoutMs: number, everyMs = 20): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (e) {
      last = e;
    }
    await sleep(everyMs);
  }
  throw new Error(
    `timed out waiting for ${what}${last ? `: ${last instanceof Error ? last.message : JSON.stringify(last)}` : ""}`,
  );
}

export interface Painted {
  page: Cdp;
  /** From the start of the process to the page's first contentful paint, in ms. */
  coldStartMs: number;
}

/** Waits for the first page whose address passes `match` to paint its first content. */
export async function firstPaint(p: Launched, match: (url: string) => boolean, timeoutMs = 30000): Promise<Painted> {
  const target = await poll(
    "a page",
    async () => {
      const list = (await (await fetch(`http://127.0.0.1:${p.debugPort}/json/list`)).json()) as {
        type: string;
        url: string;
        webSocketDebuggerUrl: string;
      }[];
      return list.find((t) => t.type === "page" && match(t.url));
    },
    timeoutMs,
  );
  const page = await Cdp.open(target.webSocketDebuggerUrl);
  // The paint entry's time is relative to the page's time origin, which is wall-clock time.
  const paintedAt = await poll(
    "the first contentful paint",
    async () =>
      (await page.evaluate<number>(
        "(() => { const e = performance.getEntriesByName('first-contentful-paint')[0]; return e ? performance.timeOrigin + e.startTime : 0; })()",
      )) || undefined,
    timeoutMs,
  );
  return { page, coldStartMs: paintedAt - p.startedAt };
}

function parentOf(pid: string): number {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
}

/** The process and everything below it. */
export function descendants(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const parent = parentOf(name);
    children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
  }
  const out: number[] = [];
  const walk = (pid: number) => {
    out.push(pid);
    for (const child of children.get(pid) ?? []) walk(child);
  };
  walk(root);
  return out;
}

/** PSS of one process, all of it and without file-backed pages, KiB. */
function rollup(pid: number): { pss: number; anon: number } {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
    return { pss: field("Pss"), anon: field("Pss_Anon") + field("Pss_Shmem") };
  } catch {
    return { pss: 0, anon: 0 }; // ended meanwhile
  }
}

/** "main" for the program itself, else Chromium's process type (renderer, gpu-process, zygote, utility…). */
function kindOf(pid: number, root: number): string {
  if (pid === root) return "main";
  try {
    // Processes forked by the zygote rewrite their command line into one space-separated string.
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
    const type = args.find((a) => a.startsWith("--type="))?.slice(7) ?? "other";
    const service = args.find((a) => a.startsWith("--utility-sub-type="))?.slice(19);
    return service ? `${type}:${service.replace(/^.*\./, "")}` : type;
  } catch {
    return "gone";
  }
}

const PAGE = 4096;

/**
 * The physical pages the process tree uses, each counted once however many of its processes map
 * it (from /proc/<pid>/pagemap, which gives page frame numbers to root only), MiB: all of them,
 * and those of anonymous and shared-memory mappings (no file behind them). Unlike PSS this does
 * not depend on which other programs on the machine map the same libraries. Swapped-out pages
 * count once per swap slot.
 */
export function treePages(pids: number[]): { all: number; anon: number } {
  const all = new Set<number>();
  const anon = new Set<number>();
  const buf = Buffer.alloc(8 * 8192);
  for (const pid of pids) {
    let maps: string;
    let fd: number;
    try {
      // Only mappings with resident or swapped pages: Chromium reserves terabytes of address space it never touches.
      maps = readFileSync(`/proc/${pid}/smaps`, "utf8");
      fd = openSync(`/proc/${pid}/pagemap`, "r");
    } catch {
      continue; // ended meanwhile
    }
    try {
      for (const block of maps.split(/\n(?=[0-9a-f]+-[0-9a-f]+ )/)) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ (\d+)\s*(.*)$/m.exec(block);
        if (!head) continue;
        const rss = Number(/^Rss:\s+(\d+) kB/m.exec(block)?.[1] ?? 0);
        const swap = Number(/^Swap:\s+(\d+) kB/m.exec(block)?.[1] ?? 0);
        if (rss + swap === 0) continue;
        const path = head[4];
        const anonymous =
          head[3] === "0" ||
          path.startsWith("/dev/shm/") ||
          path.startsWith("/memfd:") ||
          path.startsWith("[") ||
          path === "";
        const first = parseInt(head[1], 16) / PAGE;
        const end = parseInt(head[2], 16) / PAGE;
        for (let page = first; page < end;) {
          const count = Math.min(end - page, buf.length / 8);
          const got = readSync(fd, buf, 0, count * 8, page * 8);
          if (got <= 0) break;
          for (let i = 0; i < got / 8; i++) {
            const high = buf.readUInt32LE(i * 8 + 4);
            const present = (high & 0x80000000) !== 0;
            const swapped = (high & 0x40000000) !== 0;
            if (!present && !swapped) continue;
            // Bits 0–54: the frame number (present) or the swap type and offset; swapped pages are kept apart by a sign.
            const frame = (high & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i * 8);
            const key = present ? frame : -1 - frame;
            all.add(key);
            if (anonymous) anon.add(key);
          }
          page += got / 8;
        }
      }
    } finally {
      closeSync(fd);
    }
  }
  return { all: (all.size * PAGE) / 1048576, anon: (anon.size * PAGE) / 1048576 };
}

export interface Memory {
  /** The tree's physical pages, each counted once (see treePages), MiB: the headline figure. */
  pages: number;
  /** The same, of anonymous and shared-memory mappings only, MiB. */
  pagesAnon: number;
  /** PSS of the whole tree, MiB. */
  total: number;
  /**
   * PSS of anonymous and shared memory only, MiB. The libraries' file pages are left out: their
   * share depends on how many other programs on the machine map the same files (other Qt
   * WebEngine programs above all), this part does not.
   */
  anon: number;
  /** PSS by process kind, MiB (several processes of one kind added up). */
  byKind: Record<string, number>;
  /** Processes outside the tree that map Qt WebEngine: PSS splits the library's pages with them. */
  sharers: number;
}

function othersMappingWebEngine(tree: Set<number>): number {
  let n = 0;
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || tree.has(Number(name))) continue;
    try {
      if (readFileSync(`/proc/${name}/maps`, "utf8").includes("libQt6WebEngineCore")) n++;
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
  return n;
}

export function treeMemory(root: number): Memory {
  const byKind: Record<string, number> = {};
  let total = 0;
  let anon = 0;
  const tree = descendants(root);
  for (const pid of tree) {
    const r = rollup(pid);
    const kind = kindOf(pid, root);
    byKind[kind] = (byKind[kind] ?? 0) + r.pss / 1024;
    total += r.pss / 1024;
    anon += r.anon / 1024;
  }
  const pages = treePages(tree);
  return {
    pages: pages.all,
    pagesAnon: pages.anon,
    total,
    anon,
    byKind,
    sharers: othersMappingWebEngine(new Set(tree)),
  };
}

export const median = (xs: number[]): number => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** "median (min–max)" with the given decimals. */
export function spread(xs: number[], digits = 0, unit = ""): string {
  const f = (x: number) => x.toFixed(digits);
  return `${f(median(xs))}${unit} (${f(Math.min(...xs))}–${f(Math.max(...xs))})`;
}

/** Median PSS by process kind over the runs, largest first. */
export function kindsLine(runs: Memory[]): string {
  const kinds = [...new Set(runs.flatMap((r) => Object.keys(r.byKind)))];
  return kinds
    .map((k) => [k, median(runs.map((r) => r.byKind[k] ?? 0))] as const)
    .sort((a, b) => b[1] - a[1])
    .map(([k, v]) => `${k} ${v.toFixed(0)}`)
    .join(", ");
}

export function load(): string {
  return readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
}
