import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { buildSettings } from "./build-settings.ts";

// The service's addresses are build settings: they come from the environment
// (VYNTRA_SERVICE_HOST, ...) and default to the local dev service.
export default defineConfig({
  root: "web",
  publicDir: "public",
  plugins: [react()],
  define: {
    __VYNTRA_SETTINGS__: JSON.stringify(buildSettings()),
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    target: "chrome102",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
