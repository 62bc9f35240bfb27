// Pages of GIF search results, kept for the life of the page and never emptied.
import type { GifItem } from "../../service/types";

export const gifPageCache = new Map<string, GifItem[]>();

export const gifPageKey = (query: string, offset: number): string => query + "|" + offset;
