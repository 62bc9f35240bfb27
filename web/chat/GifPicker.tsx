// The GIF panel above the composer: search, quick categories, the user's recent GIFs, the trending
// list and paged results. The chosen item goes back to the composer, which sends it.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { GifItem } from "../service/types";
import { controller } from "../state/controller/instance";
import { GifPickerGrid } from "./GifPickerGrid";
import { gifCategories } from "./pickers/gifCategories";
import { gifRecents } from "./pickers/gifRecents";
import { effectiveQuery, GifSearch, type GifResultsState } from "./pickers/gifSearch";

export interface GifPickerProps {
  onPick: (item: GifItem) => void;
  onClose: () => void;
}

const keepInside = (event: MouseEvent) => event.stopPropagation();

export function GifPicker({ onPick, onClose }: GifPickerProps) {
  const [input, setInput] = useState("");
  const [category, setCategory] = useState<string | null>(null);
  const [recents, setRecents] = useState<GifItem[]>(() => gifRecents.list());
  const [search] = useState(
    () =>
      new GifSearch(
        (q, offset) => controller.api.gifs(q, offset),
        (next) => setShown(next),
      ),
  );
  const [shown, setShown] = useState<GifResultsState>(() => search.current);
  const field = useRef<HTMLInputElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const closing = useRef(onClose);
  closing.current = onClose;

  const query = effectiveQuery(input, category);

  useEffect(() => {
    search.resume();
    return () => search.dispose();
  }, [search]);

  useEffect(() => {
    field.current?.focus();
    const outside = () => closing.current();
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, []);

  // At opening and whenever the effective query changes: back to the top, then its first page.
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    search.queryChanged(input, category);
    // Only the effective query matters: spaces around the same text change nothing.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- query is input and category as the search sees them
  }, [search, query]);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    onClose();
  };

  const chooseCategory = (chosen: string) => {
    setInput("");
    setCategory((current) => (current === chosen ? null : chosen));
  };

  const removeRecent = (id: string) => {
    gifRecents.remove(id);
    setRecents(gifRecents.list());
  };

  const { results, loading, error } = shown;
  const withRecents = query === "" && recents.length > 0;

  return (
    <div className="gif-picker" onMouseDown={keepInside}>
      <input
        ref={field}
        type="text"
        placeholder="Поиск GIF"
        value={input}
        onChange={(e) => {
          setInput(e.currentTarget.value);
          setCategory(null);
        }}
        onKeyDown={onKeyDown}
      />
      <div className="gif-cats">
        {gifCategories.map((c) => (
          <button
            key={c.query}
            type="button"
            className={c.query === category ? "gif-cat on" : "gif-cat"}
            onClick={() => chooseCategory(c.query)}
          >
            {c.label}
          </button>
        ))}
      </div>
      <div ref={scroller} className="gif-scroll" onScroll={(e) => search.scrolled(e.currentTarget, input, category)}>
        {withRecents && (
          <>
            <div className="gif-label">Недавние</div>
            <GifPickerGrid items={recents} onPick={onPick} onRemove={removeRecent} />
            <div className="gif-label">Популярные</div>
          </>
        )}
        <GifPickerGrid items={results} onPick={onPick} />
        {error !== "" && <div className="error">{error}</div>}
        {!loading && error === "" && results.length === 0 && (
          <div className="muted center small">Ничего не нашлось</div>
        )}
        {loading && <div className="muted center small">Загрузка…</div>}
      </div>
      <div className="gif-credit">Powered by GIPHY</div>
    </div>
  );
}
