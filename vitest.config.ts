import { defineConfig } from "vitest/config";
import { buildSettings } from "./build-settings.ts";

export default defineConfig({
  define: {
    __VYNTRA_SETTINGS__: JSON.stringify(buildSettings()),
  },
  test: {
    include: ["web/**/*.test.{ts,tsx}", "devservice/**/*.test.ts", "scripts/**/*.test.ts"],
    environment: "happy-dom",
    restoreMocks: true,
  },
});
