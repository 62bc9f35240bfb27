import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { build } from "vite";
import { buildSettings } from "../../build-settings";

// The files test's own page script, bundled like the shared driver and added to a harness page.

const here = dirname(fileURLToPath(import.meta.url));

export async function bundleFilesDriver(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "vyntra-e2e-files-"));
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
        lib: { entry: join(here, "page", "filesDriver.ts"), formats: ["es"], fileName: () => "files.js" },
      },
    });
    return readFileSync(join(outDir, "files.js"), "utf8");
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

export async function addFilesDriver(page: Page, script: string): Promise<void> {
  await page.addScriptTag({ content: script, type: "module" });
  await page.waitForFunction(() => typeof window.files === "object");
}
