import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { buildSettings } from "./build-settings.ts";

// Largest minified size in kB that a chunk may reach before the build warns, by chunk name. The media room
// (web/calls/liveRoom.ts) carries livekit-client whole and loads only when a call starts.
const chunkLimitsKb: Record<string, number> = { liveRoom: 600 };
const defaultChunkLimitKb = 500;

function chunkSizeLimits(): Plugin {
  return {
    name: "vyntra:chunk-size-limits",
    apply: "build",
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk") continue;
        const limit = chunkLimitsKb[file.name] ?? defaultChunkLimitKb;
        const sizeKb = Buffer.byteLength(file.code) / 1000;
        if (sizeKb > limit) this.warn(`${file.fileName} is ${sizeKb.toFixed(2)} kB, above its limit of ${limit} kB`);
      }
    },
  };
}

// The service's addresses are build settings: they come from the environment
// (VYNTRA_SERVICE_HOST, ...) and default to the local dev service.
export default defineConfig({
  root: "web",
  publicDir: "public",
  plugins: [react(), chunkSizeLimits()],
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
    // Each chunk's limit is checked above.
    chunkSizeWarningLimit: Math.max(defaultChunkLimitKb, ...Object.values(chunkLimitsKb)),
  },
});
