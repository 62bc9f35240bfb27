// GIF records as they come from the service or from storage: checked before the page uses them.
import type { GifItem } from "../../service/types";
import { settings } from "../../settings";

/** An https address on the GIF provider's domain or one of its subdomains (any port). */
export function isGifAddress(text: string, domain: string = settings.gifDomain): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "") return false;
  const host = url.hostname;
  const wanted = domain.toLowerCase();
  return host === wanted || host.endsWith("." + wanted);
}

const positive = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value > 0;

/** The record itself when it is a usable GIF item; null for anything else. */
export function asGifItem(value: unknown, domain?: string): GifItem | null {
  if (typeof value !== "object" || value === null) return null;
  const item = value as Record<string, unknown>;
  if (typeof item.id !== "string" || item.id === "") return null;
  if (typeof item.title !== "string") return null;
  if (typeof item.preview !== "string" || !isGifAddress(item.preview, domain)) return null;
  if (!positive(item.pw) || !positive(item.ph)) return null;
  return value as GifItem;
}

/** The usable items of a list, in order; a value that is not a list has none. */
export function gifItemsOf(value: unknown, domain?: string): GifItem[] {
  if (!Array.isArray(value)) return [];
  const items: GifItem[] = [];
  for (const entry of value as unknown[]) {
    const item = asGifItem(entry, domain);
    if (item) items.push(item);
  }
  return items;
}
