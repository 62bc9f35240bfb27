import { join } from "node:path";
import { REPO_ROOT, startDevService } from "./server";

function envNumber(name: string, fallback: number): number {
  const text = process.env[name];
  if (text === undefined || text === "") return fallback;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 0 || value > 65535) {
    console.error(`${name} must be a port number, got "${text}"`);
    process.exit(2);
  }
  return value;
}

const service = await startDevService({
  port: envNumber("VYNTRA_DEV_PORT", 8443),
  password: process.env.VYNTRA_DEV_PASSWORD || "demo",
  updatesDir: process.env.VYNTRA_DEV_UPDATES_DIR || null,
  gifsEnabled: process.env.VYNTRA_DEV_GIFS !== "off",
  // The media room listens on the port of this address.
  mediaUrl: `wss://${process.env.VYNTRA_MEDIA_HOST || "media.localhost:7880"}`,
  gifDomain: process.env.VYNTRA_GIF_DOMAIN || undefined,
  // Sessions, chats, messages and files are kept here across restarts; removing it starts over.
  stateDir: process.env.VYNTRA_DEV_STATE_DIR || join(REPO_ROOT, ".devservice", "state"),
  log: (line) => console.log(line),
});

console.log("demo users: alice, bob, carol (password from VYNTRA_DEV_PASSWORD, default demo)");

for (const signal of ["SIGINT", "SIGTERM"] as const) {
  process.once(signal, () => {
    void service.close().then(() => process.exit(0));
  });
}
