import type { IncomingMessage, ServerResponse } from "node:http";

const FIXED_ORIGINS = new Set(["http://localhost:1420", "vyntra://localhost"]);

// Loopback pages (the Vite dev server on any port, test pages) may call the service.
export function isLoopbackOrigin(origin: string): boolean {
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return false;
  return ["localhost", "127.0.0.1", "[::1]"].includes(url.hostname);
}

export function isAllowedOrigin(origin: string): boolean {
  return FIXED_ORIGINS.has(origin) || isLoopbackOrigin(origin);
}

// Sets the CORS headers; answers a preflight itself and returns true then.
export function applyCors(req: IncomingMessage, res: ServerResponse): boolean {
  const origin = req.headers.origin;
  res.setHeader("Vary", "Origin");
  const allowed = typeof origin === "string" && isAllowedOrigin(origin);
  if (allowed) {
    res.setHeader("Access-Control-Allow-Origin", origin);
    res.setHeader("Access-Control-Expose-Headers", "Content-Type, Content-Length");
  }
  if (req.method === "OPTIONS" && req.headers["access-control-request-method"]) {
    if (allowed) {
      res.setHeader("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
      res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
      res.setHeader("Access-Control-Max-Age", "600");
      if (req.headers["access-control-request-private-network"]) {
        res.setHeader("Access-Control-Allow-Private-Network", "true");
      }
    }
    res.writeHead(allowed ? 204 : 403, { "Content-Length": 0 });
    res.end();
    return true;
  }
  return false;
}
