// The real web client inside the host, driven as a user would: clicks and typing reach the page
// as input events through the debugging protocol; what shows is read from the page's DOM.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { buildDir, waitFor, type PageSession } from "./harness";

export const SCREENSHOT_DIR = join(buildDir, "test-logs", "screenshots");

/** A script expression that finds the first element matching `selector` (and containing `text`, when given). */
function findElement(selector: string, text?: string | RegExp): string {
  const match =
    text === undefined
      ? "() => true"
      : typeof text === "string"
        ? `(e) => e.textContent.includes(${JSON.stringify(text)})`
        : `(e) => new RegExp(${JSON.stringify(text.source)}, ${JSON.stringify(text.flags)}).test(e.textContent)`;
  return `Array.from(document.querySelectorAll(${JSON.stringify(selector)})).find(${match})`;
}

/** Whether an element matching `selector` (with `text`) is in the page. */
export function has(page: PageSession, selector: string, text?: string | RegExp): Promise<boolean> {
  return page.evaluate<boolean>(`!!(${findElement(selector, text)})`);
}

/** Waits until an element matching `selector` (with `text`) is in the page, or with `gone` until none is. */
export async function waitForElement(
  page: PageSession,
  selector: string,
  options: { text?: string | RegExp; gone?: boolean; timeoutMs?: number } = {},
): Promise<void> {
  const what = `${options.gone ? "no " : ""}${selector}${options.text ? ` "${String(options.text)}"` : ""}`;
  await waitFor(what, async () => (await has(page, selector, options.text)) !== !!options.gone, options.timeoutMs ?? 20000);
}

/** The text of the first element matching `selector`, or null. */
export function textOf(page: PageSession, selector: string): Promise<string | null> {
  return page.evaluate<string | null>(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
}

/** Clicks the middle of an enabled element with the mouse (a press and a release at its position). */
export async function click(page: PageSession, selector: string, text?: string | RegExp, timeoutMs = 20000): Promise<void> {
  const at = await waitFor<{ x: number; y: number }>(
    `${selector}${text ? ` "${String(text)}"` : ""} to be clickable`,
    async () =>
      (await page.evaluate<{ x: number; y: number } | null>(`(() => {
        const e = ${findElement(selector, text)};
        if (!e || e.disabled) return null;
        e.scrollIntoView({ block: "nearest", inline: "nearest" });
        const r = e.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) return null;
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      })()`)) ?? undefined,
    timeoutMs,
  );
  for (const type of ["mouseMoved", "mousePressed", "mouseReleased"]) {
    await page.send("Input.dispatchMouseEvent", { type, x: at.x, y: at.y, button: type === "mouseMoved" ? "none" : "left", clickCount: 1 });
  }
}

/** Clicks into a text field and types `text` into it. */
export async function typeInto(page: PageSession, selector: string, text: string): Promise<void> {
  await click(page, selector);
  await page.send("Input.insertText", { text });
}

/**
 * Brings the page to the signed-in main layout as `nick` (password "demo"): through the login
 * screen when it shows, or at once when a stored session signed it in already.
 */
export async function signIn(page: PageSession, nick: string, timeoutMs = 30000): Promise<void> {
  const screen = await waitFor(
    "the login screen or the chat list",
    () => page.evaluate<string | null>(`document.querySelector(".chat-item") ? "main" : document.querySelector(".login input") ? "login" : null`),
    timeoutMs,
  );
  if (screen === "login") {
    await typeInto(page, '.login input[placeholder="Ник"]', nick);
    await typeInto(page, '.login input[placeholder="Пароль"]', "demo");
    await click(page, ".login button.primary", "Войти");
  }
  await waitForElement(page, ".chat-item", { timeoutMs });
}

/** Opens the chat whose title is `title` from the sidebar. */
export async function openChat(page: PageSession, title: string): Promise<void> {
  await click(page, ".chat-item .chat-title", new RegExp(`^#?${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`));
  await waitForElement(page, ".chat-head-title", { text: title });
}

/** A PNG of the whole X display (the host's windows as the user sees them), under build/test-logs/screenshots/. */
export function screenshotDisplay(name: string): string {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const path = join(SCREENSHOT_DIR, `${name}.png`);
  execFileSync("import", ["-window", "root", path], { stdio: "ignore" });
  return path;
}

export interface NotifyCall {
  app_name: string;
  summary: string;
  body: string;
  hints: Record<string, string>;
}

/** The stand-in desktop notification service (build/host/tests/tools/fake_notifyd): records every notification. */
export class FakeNotifyd {
  calls: NotifyCall[] = [];
  private buffer = "";
  private ready = false;
  private constructor(readonly proc: ChildProcess) {
    proc.stdout?.on("data", (chunk) => {
      this.buffer += String(chunk);
      let newline: number;
      while ((newline = this.buffer.indexOf("\n")) >= 0) {
        const line = this.buffer.slice(0, newline);
        this.buffer = this.buffer.slice(newline + 1);
        const record = JSON.parse(line) as NotifyCall & { ready?: boolean };
        if (record.ready) this.ready = true;
        else this.calls.push(record);
      }
    });
  }

  static async start(exe = process.env.VYNTRA_FAKE_NOTIFYD ?? join(buildDir, "host/tests/tools/fake_notifyd")): Promise<FakeNotifyd> {
    if (!existsSync(exe)) throw new Error(`missing ${exe} (built with the host's tests)`);
    const proc = spawn(exe, [], { stdio: ["ignore", "pipe", "inherit"] });
    const service = new FakeNotifyd(proc);
    await waitFor("the stand-in notification service", () => service.ready || proc.exitCode !== null);
    if (proc.exitCode !== null) throw new Error("the stand-in notification service could not own its name");
    return service;
  }

  stop(): void {
    this.proc.kill("SIGTERM");
  }
}
