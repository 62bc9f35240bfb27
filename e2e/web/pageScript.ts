import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { build } from "vite";
import { buildSettings } from "../../build-settings";

// A test's own page script (one of page/*Driver.ts), bundled like the shared driver into one
// module and added to a harness page, where it sets one global for the test to drive.

const here = dirname(fileURLToPath(import.meta.url));

export async function bundlePageScript(entry: string): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "vyntra-e2e-page-"));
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
        lib: { entry: join(here, "page", entry), formats: ["es"], fileName: () => "script.js" },
        // One file: the page gets the script inline, so a split-off chunk could not be fetched.
        rollupOptions: { output: { codeSplitting: false } },
      },
    });
    return readFileSync(join(outDir, "script.js"), "utf8");
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

export async function addPageScript(page: Page, script: string, global: string): Promise<void> {
  await page.addScriptTag({ content: script, type: "module" });
  await page.waitForFunction(
    (name) => typeof (window as unknown as Record<string, unknown>)[name] === "object",
    global,
  );
}
