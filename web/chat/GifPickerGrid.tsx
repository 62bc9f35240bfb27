// One grid of GIFs in the picker; the recents grid also offers to take each one out.
import type { GifItem } from "../service/types";

export interface GifPickerGridProps {
  items: readonly GifItem[];
  onPick: (item: GifItem) => void;
  /** Present in the recents grid. */
  onRemove?: (id: string) => void;
}

export function GifPickerGrid({ items, onPick, onRemove }: GifPickerGridProps) {
  return (
    <div className="gif-grid">
      {items.map((item) => (
        <div key={item.id} className="gif-item">
          <button type="button" className="gif-cell" title={item.title || "GIF"} onClick={() => onPick(item)}>
            <img
              src={item.preview}
              width={item.pw}
              height={item.ph}
              alt={item.title}
              loading="lazy"
              draggable={false}
            />
          </button>
          {onRemove && (
            <button
              type="button"
              className="gif-remove"
              title="Убрать из недавних"
              aria-label="Убрать из недавних"
              onClick={() => onRemove(item.id)}
            >
              ✕
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
