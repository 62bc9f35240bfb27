// Launches the real desktop host for end-to-end tests and talks to its pages
// through the web view's remote-debugging endpoint. Run the tests inside an X
// display and a D-Bus session (scripts/test uses xvfb-run and dbus-run-session).
import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, existsSync, mkdirSync, chmodSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createServer } from "node:net";
import WebSocket from "ws";

export const repoRoot = resolve(import.meta.dirname, "../..");
/** The build folder: VYNTRA_BUILD_DIR (relative to the checkout, as scripts/build reads it), else build/. */
export const buildDir = resolve(repoRoot, process.env.VYNTRA_BUILD_DIR || "build");
export const defaultExe = process.env.VYNTRA_EXE ?? join(buildDir, "host/vyntra");

/** A cache variable of the host's CMake build (in `dir`), or undefined when it is not set. */
export function buildSetting(name: string, dir: string = buildDir): string | undefined {
  try {
    return new RegExp(`^${name}:[A-Z]+=(.*)$`, "m").exec(readFileSync(join(dir, "CMakeCache.txt"), "utf8"))?.[1];
  } catch {
    return undefined;
  }
}

export interface Sandbox {
  home: string;
  env: Record<string, string>;
}

/** A fresh per-test user: home, XDG folders and runtime dir. */
export function makeSandbox(): Sandbox {
  const home = mkdtempSync(join(tmpdir(), "vyntra-host-"));
  const dirs = {
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, "runtime"),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return { home, env: { HOME: home, ...dirs } };
}

export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

export function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}

export async function waitFor<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, timeoutMs = 20000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined && value !== null && value !== false) return value;
    } catch (error) {
      lastError = error;
    }
    await sleep(150);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError instanceof Error ? lastError.message : JSON.stringify(lastError)}` : ""}`);
}

interface TargetInfo {
  id: string;
  type: string;
  url: string;
  title: string;
  webSocketDebuggerUrl: string;
}

/** One page of the host, driven over the debugging protocol. */
export class PageSession {
  private nextId = 1;
  private waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private listeners: ((method: string, params: Record<string, unknown>) => void)[] = [];
  private constructor(private socket: WebSocket, readonly url: string) {
    socket.on("message", (data) => {
      const message = JSON.parse((data as Buffer).toString()) as {
        id?: number;
        method?: string;
        params?: Record<string, unknown>;
        result?: unknown;
        error?: { message: string };
      };
      if (message.id === undefined) {
        if (message.method) for (const listener of this.listeners) listener(message.method, message.params ?? {});
        return;
      }
      const call = this.waiting.get(message.id);
      if (!call) return;
      this.waiting.delete(message.id);
      if (message.error) call.reject(new Error(message.error.message));
      else call.resolve(message.result);
    });
  }

  static async open(target: TargetInfo): Promise<PageSession> {
    const socket = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise<void>((ok, fail) => {
      socket.once("open", () => ok());
      socket.once("error", fail);
    });
    return new PageSession(socket, target.url);
  }

  /** Receives every protocol event of the page (of the domains enabled with `send`). */
  onEvent(listener: (method: string, params: Record<string, unknown>) => void): void {
    this.listeners.push(listener);
  }

  send(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolveCall, reject) => {
      this.waiting.set(id, { resolve: resolveCall, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  /** Evaluates an expression in the page (promises awaited) and returns its JSON value. */
  async evaluate<T = unknown>(expression: string): Promise<T> {
    const result = (await this.send("Runtime.evaluate", {
      expression,
      awaitPromise: true,
      returnByValue: true,
    })) as { result: { value?: T }; exceptionDetails?: { text: string; exception?: { description?: string; value?: unknown } } };
    if (result.exceptionDetails) {
      const ex = result.exceptionDetails.exception;
      throw new Error(ex?.description ?? (ex?.value !== undefined ? JSON.stringify(ex.value) : result.exceptionDetails.text));
    }
    return result.result.value as T;
  }

  /** Calls a host command from the page; resolves to {ok, value}. */
  invoke(command: string, payload?: unknown, options?: unknown): Promise<{ ok: boolean; value: unknown }> {
    return this.evaluate(
      `window.__VYNTRA_IPC__.invoke(${JSON.stringify(command)}, ${JSON.stringify(payload ?? {})}, ${JSON.stringify(
        options ?? {},
      )}).then(v => ({ok: true, value: v}), e => ({ok: false, value: e}))`,
    );
  }

  close(): void {
    this.socket.close();
  }
}

export interface LaunchOptions {
  args?: string[];
  env?: Record<string, string>;
  sandbox?: Sandbox;
  exe?: string;
  cwd?: string;
}

export class HostProcess {
  readonly exited: Promise<number | null>;
  exitCode: number | null | undefined = undefined;
  stderr = "";
  private sessions: PageSession[] = [];

  constructor(readonly proc: ChildProcess, readonly debugPort: number, readonly sandbox: Sandbox) {
    proc.stderr?.on("data", (d) => (this.stderr += String(d)));
    proc.stdout?.on("data", (d) => (this.stderr += String(d)));
    this.exited = new Promise((r) =>
      proc.on("exit", (code) => {
        this.exitCode = code;
        r(code);
      }),
    );
  }

  get pid(): number {
    return this.proc.pid ?? -1;
  }

  async targets(): Promise<TargetInfo[]> {
    const response = await fetch(`http://127.0.0.1:${this.debugPort}/json/list`);
    return ((await response.json()) as TargetInfo[]).filter((t) => t.type === "page");
  }

  /** The page whose address matches, once it has loaded and its bridge is there. */
  async page(match: (url: string) => boolean = (u) => u === "vyntra://localhost/index.html", timeoutMs = 30000): Promise<PageSession> {
    const target = await waitFor("a page", async () => (await this.targets()).find((t) => match(t.url)), timeoutMs);
    const session = await PageSession.open(target);
    this.sessions.push(session);
    // A new process's target may already carry the page's address while the empty first
    // document (complete, without the bridge) is still the one shown.
    await waitFor(
      "the page to load",
      () => session.evaluate<boolean>("document.readyState === 'complete' && location.href !== 'about:blank'"),
      timeoutMs,
    );
    return session;
  }

  /** Top-level X windows of this process that are mapped and not minimized. */
  visibleWindows(): { id: string; name: string; width: number; height: number }[] {
    const run = (cmd: string, args: string[]) => {
      try {
        return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
      } catch {
        return "";
      }
    };
    // With a window manager, its client list; otherwise every window of the process that has a title.
    let ids = run("wmctrl", ["-l", "-p"])
      .split("\n")
      .map((line) => line.trim().split(/\s+/))
      .filter((cols) => cols.length >= 3 && cols[2] === String(this.pid))
      .map((cols) => String(parseInt(cols[0], 16)));
    if (!run("wmctrl", ["-m"]).includes("Name:"))
      ids = run("xdotool", ["search", "--onlyvisible", "--pid", String(this.pid), "--name", ""]).split("\n").filter(Boolean);
    const windows = [];
    for (const id of ids) {
      const props = run("xprop", ["-id", id, "_NET_WM_NAME", "WM_STATE"]);
      const name = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$/m.exec(props)?.[1];
      if (name === undefined || /window state: (Iconic|Withdrawn)/.test(props)) continue;
      if (!/_NET_WM_NAME/.test(props)) continue;
      const geometry = run("xdotool", ["getwindowgeometry", id]);
      const size = /Geometry: (\d+)x(\d+)/.exec(geometry);
      windows.push({ id, name, width: Number(size?.[1] ?? 0), height: Number(size?.[2] ?? 0) });
    }
    return windows;
  }

  async stop(): Promise<void> {
    for (const s of this.sessions) s.close();
    if (this.exitCode === undefined) {
      this.proc.kill("SIGTERM");
      const timer = setTimeout(() => this.proc.kill("SIGKILL"), 5000);
      await this.exited;
      clearTimeout(timer);
    }
  }
}

export async function launchHost(options: LaunchOptions = {}): Promise<HostProcess> {
  const exe = options.exe ?? defaultExe;
  if (!existsSync(exe)) throw new Error(`host executable missing: ${exe} (run scripts/build)`);
  const sandbox = options.sandbox ?? makeSandbox();
  const debugPort = await freePort();
  const env: Record<string, string> = {
    ...(process.env as Record<string, string>),
    ...sandbox.env,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    ...options.env,
  };
  delete env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS;
  if (options.env && "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS" in options.env)
    env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS = options.env.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS;
  const proc = spawn(exe, options.args ?? [], { env, cwd: options.cwd, stdio: ["ignore", "pipe", "pipe"] });
  return new HostProcess(proc, debugPort, sandbox);
}

/** Runs a second launch with the same user and waits for it to end. */
export async function secondLaunch(first: HostProcess, args: string[] = []): Promise<{ code: number | null; output: string }> {
  const env: Record<string, string> = { ...(process.env as Record<string, string>), ...first.sandbox.env };
  const proc = spawn(defaultExe, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  proc.stdout?.on("data", (d) => (output += String(d)));
  proc.stderr?.on("data", (d) => (output += String(d)));
  const code = await new Promise<number | null>((r) => proc.on("exit", (c) => r(c)));
  return { code, output };
}

/** Starts a host call in the page without waiting for it; `settled()` gives {ok, value} once it has answered. */
export async function startInvoke(page: PageSession, key: string, invocation: string): Promise<() => Promise<{ ok: boolean; value: unknown } | null>> {
  const slot = `window.__settled[${JSON.stringify(key)}]`;
  await page.evaluate(
    `(window.__settled = window.__settled || {}, ${slot} = null, ${invocation}` +
      `.then(v => { ${slot} = {ok: true, value: v}; }, e => { ${slot} = {ok: false, value: e}; }), true)`,
  );
  return () => page.evaluate(slot);
}

export const dialogTitle = "Сохранить файл";

export function xdotool(...args: string[]): string {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/** Types a path into the open save dialog of this host and confirms it, as a user would. */
export async function answerSaveDialog(host: HostProcess, path: string): Promise<void> {
  const id = await waitFor("the save dialog", () => {
    try {
      return xdotool("search", "--onlyvisible", "--pid", String(host.pid), "--name", dialogTitle).split("\n")[0] || undefined;
    } catch {
      return undefined;
    }
  });
  // Keys go to the window under the pointer on a display without a window manager;
  // the dialog's file name field has the keyboard focus inside it.
  xdotool("mousemove", "--window", id, "20", "20");
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "10", path);
  xdotool("key", "Return");
}


/** Opens the save dialog from the page and picks `path` in it, as the page does before a download. */
export async function pickInSaveDialog(host: HostProcess, page: PageSession, path: string): Promise<unknown> {
  const settled = await startInvoke(page, `save-${path}`, "window.__VYNTRA_IPC__.invoke('plugin:dialog|save', {options: {}})");
  await answerSaveDialog(host, path);
  const answer = await waitFor("the dialog's answer", async () => (await settled()) ?? undefined);
  if (!answer.ok) throw new Error(`save dialog: ${String(answer.value)}`);
  return answer.value;
}
