import { createServer, type Server } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve as resolvePath, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { buildSettings } from "../../build-settings";
import { TestService } from "../../devservice/test/harness";

// End-to-end set-up for the real web client: the dev service on a free port, the client built by
// the project's own Vite configuration with the service host pointing at that port, served from a
// loopback origin, and Debian's Chromium driven by Playwright.

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..", "..");
const CHROMIUM = process.env.VYNTRA_CHROMIUM || "/usr/bin/chromium";
export const SCREENSHOT_DIR = join(
  resolvePath(repo, process.env.VYNTRA_BUILD_DIR || "build"),
  "test-logs",
  "screenshots",
);

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

/** Builds web/ into `outDir` with the service host set to `serviceHost`. */
export async function buildClient(outDir: string, serviceHost: string): Promise<void> {
  await build({
    configFile: join(repo, "vite.config.ts"),
    logLevel: "warn",
    define: { __VYNTRA_SETTINGS__: JSON.stringify({ ...buildSettings(), serviceHost }) },
    build: { outDir, emptyOutDir: true, minify: false },
  });
}

/** Builds the test pages of e2e/web/fixtures (each one an HTML entry) the same way. */
export async function buildFixtures(outDir: string, serviceHost: string): Promise<void> {
  const root = join(here, "fixtures");
  await build({
    configFile: false,
    root,
    base: "/fixtures/",
    logLevel: "warn",
    plugins: [react()],
    define: { __VYNTRA_SETTINGS__: JSON.stringify({ ...buildSettings(), serviceHost }) },
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      target: "chrome102",
      rollupOptions: {
        input: {
          "phone-panel": join(root, "phone-panel.html"),
          "sound-check": join(root, "sound-check.html"),
          noise: join(root, "noise.html"),
          "long-chat": join(root, "long-chat.html"),
        },
      },
    },
  });
}

/** Serves `dir` over HTTP on a loopback port. */
export function serveDir(dir: string): Promise<{ server: Server; origin: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(dir, path === "/" ? "index.html" : path));
    if (!file.startsWith(dir + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory()) file = join(file, "index.html");
      const body = readFileSync(file);
      res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      resolve({ server, origin: `http://127.0.0.1:${port}` });
    });
  });
}

const BROWSER_ARGS = [
  "--ignore-certificate-errors",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
  "--disable-sync",
];

/** A chat the dev service seeded for a long chat list. */
export interface SeededChat {
  id: number;
  title: string;
  unread: number;
}

export interface PageOptions {
  /** The system colour preference the page sees. */
  colorScheme?: "light" | "dark";
  /** Stored in local storage before the page loads (e.g. `vyntra.theme`). */
  storage?: Record<string, string>;
  /** Query string of the page address, without "?". */
  query?: string;
  /** Page path under the origin, without the leading "/" (the application page by default). */
  path?: string;
  viewport?: { width: number; height: number };
  /** A browser from `launchBrowser`; the harness's own by default. */
  browser?: Browser;
}

export class AppHarness {
  private contexts: BrowserContext[] = [];
  private browsers: Browser[] = [];
  private tokens = new Map<string, string>();

  private constructor(
    readonly service: TestService,
    readonly browser: Browser,
    readonly origin: string,
    private server: Server,
    private distDir: string,
  ) {}

  static async start(): Promise<AppHarness> {
    const distDir = mkdtempSync(join(tmpdir(), "vyntra-e2e-app-"));
    const service = await TestService.start();
    try {
      const host = new URL(service.dev.url).host;
      await buildClient(distDir, host);
      await buildFixtures(join(distDir, "fixtures"), host);
    } catch (error) {
      await service.close();
      throw error;
    }
    const { server, origin } = await serveDir(distDir);
    const browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      // Chromium's sandbox cannot start as root; Playwright then adds --no-sandbox.
      chromiumSandbox: process.getuid?.() !== 0,
      args: BROWSER_ARGS,
    });
    return new AppHarness(service, browser, origin, server, distDir);
  }

  /**
   * Another Chromium process with extra flags, closed with the harness; for flags that hold for a
   * whole process, such as the fake microphone's capture file.
   */
  async launchBrowser(extraArgs: string[]): Promise<Browser> {
    const browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      args: [...BROWSER_ARGS, ...extraArgs],
    });
    this.browsers.push(browser);
    return browser;
  }

  /** Back to the seed; tokens handed out before are no longer valid. */
  async reset(): Promise<void> {
    await this.service.call("POST", "/__control/reset");
    this.tokens.clear();
  }

  /** Gives `nick` `count` more direct chats, each with a seeded peer of its own. */
  async seedChats(nick: string, count: number): Promise<SeededChat[]> {
    const reply = await this.service.call<{ chats: SeededChat[] }>("POST", "/__control/seed-chats", {
      body: { user: nick, count },
    });
    if (reply.status !== 200) throw new Error(`seeding chats answered ${reply.status}`);
    return reply.json.chats;
  }

  /** A REST session token for the user (one per user until the next reset). */
  async token(nick: string): Promise<string> {
    let token = this.tokens.get(nick);
    if (token === undefined) {
      token = await this.service.login(nick);
      this.tokens.set(nick, token);
    }
    return token;
  }

  /** A fresh browser context (own storage) with the application page loaded. */
  async newPage(options: PageOptions = {}): Promise<Page> {
    const context = await (options.browser ?? this.browser).newContext({
      ignoreHTTPSErrors: true,
      colorScheme: options.colorScheme ?? "light",
      viewport: options.viewport ?? { width: 1100, height: 720 },
      locale: "ru-RU",
    });
    this.contexts.push(context);
    if (options.storage) {
      await context.addInitScript((entries: Record<string, string>) => {
        // Only before the first load of this context: a reload keeps what the page stored itself.
        if (sessionStorage.getItem("__e2e_seeded") !== null) return;
        sessionStorage.setItem("__e2e_seeded", "1");
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, options.storage);
    }
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e));
    await page.goto(`${this.origin}/${options.path ?? ""}${options.query ? "?" + options.query : ""}`);
    return page;
  }

  /** A fixture page of e2e/web/fixtures (e.g. "phone-panel") signed in as `nick`. */
  async fixturePage(name: string, nick: string, options: PageOptions = {}): Promise<Page> {
    const token = await this.service.login(nick);
    return this.newPage({
      ...options,
      path: `fixtures/${name}.html`,
      storage: { ...options.storage, "vyntra.token": token },
    });
  }

  /** The application signed in as `nick` (a stored session), with the chat list loaded. */
  async signedInPage(nick: string, options: PageOptions = {}): Promise<Page> {
    // A login of its own, so that each page has its own session on the service.
    const token = await this.service.login(nick);
    const page = await this.newPage({ ...options, storage: { ...options.storage, "vyntra.token": token } });
    await page.locator(".conn.online").waitFor({ timeout: 10_000 });
    await page.locator(".chat-item").first().waitFor({ timeout: 10_000 });
    return page;
  }

  /** Saves a PNG of the page under build/test-logs/screenshots/; returns its path. */
  async screenshot(page: Page, name: string): Promise<string> {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const path = join(SCREENSHOT_DIR, `${name}.png`);
    await page.screenshot({ path, animations: "disabled" });
    return path;
  }

  async close(): Promise<void> {
    for (const context of this.contexts) await context.close().catch(() => {});
    await this.browser.close().catch(() => {});
    for (const browser of this.browsers) await browser.close().catch(() => {});
    await new Promise<void>((r) => this.server.close(() => r()));
    await this.service.close();
    rmSync(this.distDir, { recursive: true, force: true });
  }
}
