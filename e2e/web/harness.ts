import { createServer, type Server } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { build } from "vite";
import { buildSettings } from "../../build-settings";
import { TestService } from "../../devservice/test/harness";

// End-to-end set-up: the dev service on a free port, a page that carries the real service client
// (bundled with Vite) served from its own loopback origin, and Debian's Chromium driven by Playwright.

const here = dirname(fileURLToPath(import.meta.url));
const CHROMIUM = process.env.VYNTRA_CHROMIUM || "/usr/bin/chromium";

async function bundleDriver(outDir: string): Promise<void> {
  await build({
    configFile: false,
    root: join(here, "page"),
    logLevel: "warn",
    define: { __VYNTRA_SETTINGS__: JSON.stringify(buildSettings()) },
    build: {
      outDir,
      emptyOutDir: true,
      target: "chrome102",
      minify: false,
      lib: { entry: join(here, "page", "driver.ts"), formats: ["es"], fileName: () => "driver.js" },
    },
  });
}

function servePage(dir: string): Promise<{ server: Server; origin: string }> {
  const html =
    '<!doctype html><meta charset="utf-8"><title>e2e</title><script type="module" src="/driver.js"></script>';
  const server = createServer((req, res) => {
    if (req.url === "/driver.js") {
      res.writeHead(200, { "Content-Type": "text/javascript; charset=utf-8" });
      res.end(readFileSync(join(dir, "driver.js")));
    } else if (req.url === "/" || req.url === "/index.html") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      res.end(html);
    } else {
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

export class WebHarness {
  private contexts: BrowserContext[] = [];

  private constructor(
    readonly service: TestService,
    readonly browser: Browser,
    readonly pageOrigin: string,
    private pageServer: Server,
    private bundleDir: string,
  ) {}

  static async start(): Promise<WebHarness> {
    const bundleDir = mkdtempSync(join(tmpdir(), "vyntra-e2e-web-"));
    const [service] = await Promise.all([TestService.start(), bundleDriver(bundleDir)]);
    const { server, origin } = await servePage(bundleDir);
    const browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      // Chromium's sandbox cannot start as root; Playwright then adds --no-sandbox.
      chromiumSandbox: process.getuid?.() !== 0,
      args: [
        "--ignore-certificate-errors",
        "--disable-background-networking",
        "--disable-component-update",
        "--no-first-run",
        "--disable-sync",
      ],
    });
    return new WebHarness(service, browser, origin, server, bundleDir);
  }

  get serviceUrl(): string {
    return this.service.dev.url;
  }

  /** A fresh page (own storage) with the driver loaded. */
  async page(): Promise<Page> {
    const context = await this.browser.newContext({ ignoreHTTPSErrors: true });
    this.contexts.push(context);
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e));
    await page.goto(`${this.pageOrigin}/`);
    await page.waitForFunction(() => typeof window.e2e === "object");
    return page;
  }

  async socketCount(userId: number): Promise<number> {
    const reply = await this.service.call<{ sockets: Record<string, number> }>("GET", "/__control/sockets");
    return reply.json.sockets[String(userId)] ?? 0;
  }

  async close(): Promise<void> {
    for (const context of this.contexts) await context.close().catch(() => {});
    await this.browser.close();
    await new Promise<void>((r) => this.pageServer.close(() => r()));
    await this.service.close();
    rmSync(this.bundleDir, { recursive: true, force: true });
  }
}
