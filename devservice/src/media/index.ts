import { MediaAccess } from "./access";
import { startMediaServer, type MediaServer } from "./server";
import { loadMediaKey } from "./token";

export { MediaAccess } from "./access";

export interface MediaRoom {
  access: MediaAccess;
  server: MediaServer;
  /** The address written into call replies, e.g. wss://media.localhost:7880. */
  url: string;
}

const DEFAULT_MEDIA_URL = "wss://media.localhost:7880";

/**
 * Starts the media room server. The port is `port` when given (0: a free one), else the port of
 * `url` when given, else a free one; the address handed to clients keeps `url`'s host name.
 */
export async function startMediaRoom(options: {
  keyDir: string;
  tls: { key: string; cert: string };
  url?: string;
  port?: number;
  log?: (line: string) => void;
}): Promise<MediaRoom> {
  const configured = new URL(options.url ?? DEFAULT_MEDIA_URL);
  const port = options.port ?? (options.url ? Number(configured.port || 443) : 0);
  const access = new MediaAccess(loadMediaKey(options.keyDir), "");
  const server = await startMediaServer({ port, tls: options.tls, access, log: options.log });
  configured.port = String(server.port);
  const url = configured.toString().replace(/\/$/, "");
  access.url = url;
  return { access, server, url };
}
