import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { build } from "vite";
import { buildSettings } from "../../build-settings";

// The controller test's own page script (page/controllerDriver.ts), bundled like the shared driver
// into one module and added to a harness page.

const here = dirname(fileURLToPath(import.meta.url));

export async function bundleControllerDriver(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "vyntra-e2e-controller-"));
  try {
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
        lib: { entry: join(here, "page", "controllerDriver.ts"), formats: ["es"], fileName: () => "controller.js" },
        // One file: the page gets the script inline, so a split-off chunk could not be fetched.
        rollupOptions: { output: { codeSplitting: false } },
      },
    });
    return readFileSync(join(outDir, "controller.js"), "utf8");
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

export async function addControllerDriver(page: Page, script: string): Promise<void> {
  await page.addScriptTag({ content: script, type: "module" });
  await page.waitForFunction(() => typeof window.ctl === "object");
}
