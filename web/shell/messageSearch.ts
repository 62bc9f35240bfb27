import { useEffect, useRef, useState } from "react";
import type { SearchHit } from "../service/types";

// The sidebar's message search: one request per pause in typing, none for short queries,
// and only the answer to the latest query is kept.

export const SEARCH_DELAY_MS = 300;

/** The text sent to the service, or null when the trimmed query is shorter than 2 characters. */
export function searchTerm(query: string): string | null {
  const q = query.trim();
  return Array.from(q).length >= 2 ? q : null;
}

/**
 * The hits of the last finished search for `query`: null while there is no result to show,
 * an empty list after a failure. `search` should keep its identity between renders.
 */
export function useMessageSearch(query: string, search: (q: string) => Promise<SearchHit[]>): SearchHit[] | null {
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const round = useRef(0);

  useEffect(() => {
    const mine = ++round.current;
    const q = searchTerm(query);
    if (q === null) {
      setHits(null);
      return;
    }
    const timer = setTimeout(() => {
      search(q).then(
        (found) => {
          if (round.current === mine) setHits(Array.isArray(found) ? found : []);
        },
        () => {
          if (round.current === mine) setHits([]);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      // A request already sent runs on, but its answer no longer counts. The ref is a counter of
      // rounds, not an element, so reading its latest value here is the point.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      if (round.current === mine) round.current++;
    };
  }, [query, search]);

  return hits;
}
