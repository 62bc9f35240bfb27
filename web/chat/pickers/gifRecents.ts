// The user's recently sent GIFs, most recent first, shared by every window of the page's storage.
import type { GifItem } from "../../service/types";
import { gifItemsOf } from "./gifItems";

export const GIF_RECENT_KEY = "vyntra.gifs.recent";
export const GIF_RECENT_LIMIT = 40;

function readStored(): string {
  try {
    return localStorage.getItem(GIF_RECENT_KEY) ?? "[]";
  } catch {
    return "[]";
  }
}

function store(list: GifItem[]): void {
  try {
    localStorage.setItem(GIF_RECENT_KEY, JSON.stringify(list));
  } catch {
    // Storage refused (private mode, quota): the list simply is not kept.
  }
}

function list(): GifItem[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readStored());
  } catch {
    return [];
  }
  // Entries that are damaged, or whose picture is not on the GIF provider, are left out.
  return gifItemsOf(parsed);
}

function add(item: GifItem): void {
  store([item, ...list().filter((other) => other.id !== item.id)].slice(0, GIF_RECENT_LIMIT));
}

function remove(id: string): void {
  store(list().filter((item) => item.id !== id));
}

export const gifRecents = { list, add, remove };
