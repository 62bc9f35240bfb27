import type { IncomingMessage } from "node:http";
import { ApiFailure, badRequest } from "./respond";

export async function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = Number(req.headers["content-length"] ?? "0");
  if (declared > limit) {
    req.resume();
    throw new ApiFailure(413, "too_large");
  }
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    const buf = chunk as Buffer;
    size += buf.length;
    if (size > limit) {
      req.resume();
      throw new ApiFailure(413, "too_large");
    }
    chunks.push(buf);
  }
  return Buffer.concat(chunks);
}

export type JsonObject = Record<string, unknown>;

export function parseJsonObject(raw: Buffer): JsonObject {
  if (raw.length === 0) return {};
  let value: unknown;
  try {
    value = JSON.parse(raw.toString("utf8"));
  } catch {
    throw badRequest("bad_json");
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    throw badRequest("bad_json");
  }
  return value as JsonObject;
}

export interface FormFile {
  data: Buffer;
  type: string;
  name: string;
}

export interface ParsedForm {
  files: Map<string, FormFile>;
  fields: Map<string, string>;
}

// Multipart decoding is left to the platform's own form parser.
export async function parseMultipart(raw: Buffer, contentType: string | undefined): Promise<ParsedForm> {
  if (!contentType || !contentType.toLowerCase().startsWith("multipart/form-data")) {
    throw badRequest("expected_multipart");
  }
  let form: FormData;
  try {
    form = await new Response(new Uint8Array(raw), { headers: { "Content-Type": contentType } }).formData();
  } catch {
    throw badRequest("bad_multipart");
  }
  const files = new Map<string, FormFile>();
  const fields = new Map<string, string>();
  for (const [key, value] of form.entries()) {
    if (typeof value === "string") {
      fields.set(key, value);
    } else {
      files.set(key, { data: Buffer.from(await value.arrayBuffer()), type: value.type, name: value.name });
    }
  }
  return { files, fields };
}

// Field readers: each throws a 400 with the given code for a value of the wrong shape.

export function optionalInt(value: unknown, code = "bad_request"): number | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "number" || !Number.isSafeInteger(value) || value < 0) throw badRequest(code);
  return value;
}

export function requireInt(value: unknown, code = "bad_request"): number {
  const v = optionalInt(value, code);
  if (v === null) throw badRequest(code);
  return v;
}

export function requireString(value: unknown, code = "bad_request"): string {
  if (typeof value !== "string") throw badRequest(code);
  return value;
}

export function requireBool(value: unknown, code = "bad_request"): boolean {
  if (typeof value !== "boolean") throw badRequest(code);
  return value;
}

// Integers that arrive as decimal text (paths, queries, form fields).
export function decimal(text: string | null | undefined, code = "bad_request"): number {
  if (text === null || text === undefined || !/^\d{1,15}$/.test(text)) throw badRequest(code);
  return Number(text);
}
