// The GIF picker's loading rules: delayed typed queries, cached pages, paging near the end, and
// only the newest load changing what is shown.
import type { GifItem } from "../../service/types";
import { errorText } from "../kit/errorText";
import { gifItemsOf } from "./gifItems";
import { gifPageCache, gifPageKey } from "./gifPageCache";

/** Typed text waits this long after its last change before it is searched. */
export const TYPED_QUERY_DELAY_MS = 600;
/** The next page is asked for when the reader comes this close to the end of the results. */
export const NEXT_PAGE_DISTANCE_PX = 200;

export interface GifResultsState {
  results: GifItem[];
  loading: boolean;
  hasMore: boolean;
  error: string;
}

export type GifPageRequest = (query: string, offset: number) => Promise<unknown>;

export const initialGifResults: GifResultsState = { results: [], loading: false, hasMore: true, error: "" };

/** The category's query when one is chosen, else the trimmed input. */
export function effectiveQuery(input: string, category: string | null): string {
  return category ?? input.trim();
}

/** Typed text waits; a category, or the cleared input (the trending list), loads at once. */
export function queryDelay(input: string, category: string | null): number {
  return input !== "" && category === null ? TYPED_QUERY_DELAY_MS : 0;
}

export interface ScrollMetrics {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

export function nearEnd({ scrollTop, clientHeight, scrollHeight }: ScrollMetrics): boolean {
  return scrollTop + clientHeight > scrollHeight - NEXT_PAGE_DISTANCE_PX;
}

export class GifSearch {
  private state: GifResultsState = initialGifResults;
  private counter = 0;
  private pending: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(
    private readonly request: GifPageRequest,
    private readonly onChange: (state: GifResultsState) => void,
    private readonly cache: Map<string, GifItem[]> = gifPageCache,
  ) {}

  get current(): GifResultsState {
    return this.state;
  }

  /** The picker opened or its effective query changed: the first page follows after the query's delay. */
  queryChanged(input: string, category: string | null): void {
    this.cancelPending();
    const query = effectiveQuery(input, category);
    this.pending = setTimeout(
      () => {
        this.pending = null;
        void this.load(query, 0);
      },
      queryDelay(input, category),
    );
  }

  /** The results scrolled: near the end, the next page of the query. */
  scrolled(metrics: ScrollMetrics, input: string, category: string | null): void {
    const { loading, hasMore, results } = this.state;
    if (loading || !hasMore || !nearEnd(metrics)) return;
    void this.load(effectiveQuery(input, category), results.length);
  }

  /** The picker is shown (again): changes are reported. */
  resume(): void {
    this.disposed = false;
  }

  /** The picker went away: a load not yet started never starts, and nothing more is reported. */
  dispose(): void {
    this.disposed = true;
    this.cancelPending();
  }

  async load(query: string, offset: number): Promise<void> {
    const mine = ++this.counter;
    this.update({ loading: true, error: "" });
    try {
      const key = gifPageKey(query, offset);
      let page = this.cache.get(key);
      if (page === undefined) {
        page = gifItemsOf(await this.request(query, offset));
        // Stored even when a newer load owns the picker by now.
        this.cache.set(key, page);
      }
      if (mine !== this.counter) return;
      const results =
        offset === 0 ? newItems([], page) : [...this.state.results, ...newItems(this.state.results, page)];
      this.update({ results, hasMore: page.length > 0 });
    } catch (failure) {
      if (mine === this.counter) this.update({ error: errorText(failure) });
    } finally {
      if (mine === this.counter) this.update({ loading: false });
    }
  }

  private cancelPending(): void {
    if (this.pending !== null) clearTimeout(this.pending);
    this.pending = null;
  }

  private update(patch: Partial<GifResultsState>): void {
    this.state = { ...this.state, ...patch };
    if (!this.disposed) this.onChange(this.state);
  }
}

function newItems(shown: GifItem[], page: GifItem[]): GifItem[] {
  const seen = new Set(shown.map((item) => item.id));
  const fresh: GifItem[] = [];
  for (const item of page) {
    if (seen.has(item.id)) continue;
    seen.add(item.id);
    fresh.push(item);
  }
  return fresh;
}
