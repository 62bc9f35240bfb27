import type { RouteContext, Router } from "../http/router";
import { parseJsonObject, readBody, type JsonObject } from "../http/body";
import { notFound, sendJson } from "../http/respond";
import type { Caller, Service } from "../service";

export const JSON_LIMIT = 1024 * 1024;

export interface ApiRoute extends RouteContext {
  svc: Service;
}

export type ApiHandler = (ctx: ApiRoute) => Promise<void> | void;
export type AuthedHandler = (ctx: ApiRoute & { me: Caller }) => Promise<void> | void;

export class ApiRoutes {
  constructor(
    private router: Router,
    private svc: Service,
  ) {}

  open(method: string, path: string, handler: ApiHandler): void {
    this.router.add(method, path, (ctx) => handler({ ...ctx, svc: this.svc }));
  }

  authed(method: string, path: string, handler: AuthedHandler): void {
    this.router.add(method, path, (ctx) => handler({ ...ctx, svc: this.svc, me: this.svc.authenticate(ctx.req) }));
  }
}

export async function jsonBody(ctx: RouteContext): Promise<JsonObject> {
  return parseJsonObject(await readBody(ctx.req, JSON_LIMIT));
}

export function reply(ctx: RouteContext, value: unknown): void {
  sendJson(ctx.res, 200, value);
}

/** A numeric id from the path; anything else names nothing that exists. */
export function pathId(ctx: RouteContext, name: string): number {
  const text = ctx.params[name] ?? "";
  if (!/^\d{1,15}$/.test(text)) throw notFound();
  return Number(text);
}

export function cleanTitle(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const title = value.trim();
  return title.length > 0 && title.length <= 64 ? title : null;
}
