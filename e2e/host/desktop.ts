// Desktop helpers for host tests: a window manager, the tray host stand-in
// and small X11 queries.
import { spawn, execFileSync, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { buildDir, waitFor } from "./harness";

export function x(cmd: string, ...args: string[]): string {
  try {
    return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

/** Starts a window manager once for the display (minimize and close requests need one). */
let wm: ChildProcess | undefined;
export async function ensureWindowManager(): Promise<void> {
  if (wm || x("wmctrl", "-m").includes("Name:")) return;
  wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore", detached: false });
  await waitFor("the window manager", () => x("wmctrl", "-m").includes("Name:"), 10000);
}
export function stopWindowManager(): void {
  wm?.kill();
  wm = undefined;
}

export function activeWindow(): string {
  return x("xdotool", "getactivewindow");
}

export function isMinimized(id: string): boolean {
  return /Iconic/.test(x("xprop", "-id", id, "WM_STATE"));
}

export function normalHints(id: string): string {
  return x("xprop", "-id", id, "WM_NORMAL_HINTS");
}

/** The tray host stand-in: programs register their tray icons with it over D-Bus. */
export class TrayHost {
  private constructor(
    private proc: ChildProcess,
    private lines: string[],
  ) {}

  static async start(): Promise<TrayHost> {
    const exe = join(buildDir, "host/tests/tools/fake_tray_host");
    if (!existsSync(exe)) throw new Error(`missing ${exe}`);
    const proc = spawn(exe, [], { stdio: ["ignore", "pipe", "inherit"] });
    const lines: string[] = [];
    proc.stdout?.on("data", (d) => lines.push(...String(d).split("\n").filter(Boolean)));
    const host = new TrayHost(proc, lines);
    await waitFor("the tray host", () => lines.includes("ready"), 10000);
    return host;
  }

  /** The bus name and path of the tray item that the process `pid` registered. */
  async item(pid: number): Promise<{ service: string; path: string }> {
    const line = await waitFor("a tray item", () =>
      this.lines.find((l) => l.startsWith("registered ") && busPid(l.split(" ")[1]) === pid),
    );
    const [, service, path] = line.split(" ");
    return { service, path };
  }

  stop(): void {
    this.proc.kill();
  }
}

function busPid(service: string): number {
  const reply = x("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", service);
  return Number(/uint32 (\d+)/.exec(reply)?.[1] ?? -1);
}

export function gdbusCall(dest: string, path: string, method: string, ...args: string[]): string {
  return execFileSync("gdbus", ["call", "--session", "--dest", dest, "--object-path", path, "--method", method, "--", ...args], {
    encoding: "utf8",
  }).trim();
}

export function trayProperty(item: { service: string; path: string }, name: string): string {
  return gdbusCall(item.service, item.path, "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name);
}

/** The tray menu's entries: id and label. */
export function trayMenu(item: { service: string; path: string }): { id: number; label: string }[] {
  const menuPath = /objectpath '([^']+)'/.exec(trayProperty(item, "Menu"))?.[1] ?? "/MenuBar";
  const layout = gdbusCall(item.service, menuPath, "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]");
  const entries: { id: number; label: string }[] = [];
  for (const m of layout.matchAll(/\((\d+), \{[^}]*?'label': <'([^']*)'>/g)) entries.push({ id: Number(m[1]), label: m[2] });
  return entries;
}

export function clickTrayMenu(item: { service: string; path: string }, label: string): void {
  const menuPath = /objectpath '([^']+)'/.exec(trayProperty(item, "Menu"))?.[1] ?? "/MenuBar";
  const entry = trayMenu(item).find((e) => e.label === label);
  if (!entry) throw new Error(`no menu entry ${label}`);
  gdbusCall(item.service, menuPath, "com.canonical.dbusmenu.Event", String(entry.id), "clicked", "<0>", "0");
}
