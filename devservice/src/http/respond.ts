import type { ServerResponse } from "node:http";

// A failure that a route reports to its caller as {error: code} with a status.
export class ApiFailure extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
  ) {
    super(code);
  }
}

export const badRequest = (code = "bad_request"): ApiFailure => new ApiFailure(400, code);
export const forbidden = (code = "forbidden"): ApiFailure => new ApiFailure(403, code);
export const notFound = (code = "not_found"): ApiFailure => new ApiFailure(404, code);

export function sendJson(res: ServerResponse, status: number, value: unknown): void {
  const text = JSON.stringify(value);
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
  });
  res.end(text);
}

export function sendError(res: ServerResponse, status: number, code: string | null): void {
  if (code === null) {
    res.writeHead(status, { "Content-Length": 0, "Cache-Control": "no-store" });
    res.end();
    return;
  }
  sendJson(res, status, { error: code });
}

export function sendBytes(res: ServerResponse, data: Buffer, mime: string, extra: Record<string, string> = {}): void {
  res.writeHead(200, {
    "Content-Type": mime,
    "Content-Length": data.length,
    "X-Content-Type-Options": "nosniff",
    "Content-Security-Policy": "default-src 'none'; sandbox",
    "Cache-Control": "private, max-age=3600",
    ...extra,
  });
  res.end(data);
}
