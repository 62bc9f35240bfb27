import { useEffect, useRef, useState, type MouseEvent } from "react";
import { menuPosition, viewerStamp } from "./viewerModel";

export interface ImageViewerProps {
  who: string;
  when: number;
  caption: string;
  /** The picture's address once it has loaded, null before. */
  src: string | null;
  /** True once loading the picture has failed. */
  loadFailed: boolean;
  hint: string;
  onClose: () => void;
  copy: () => Promise<void>;
  /** Resolves false when the user cancelled the save dialog. */
  save: () => Promise<boolean>;
  /** The note a failed copy or save leaves in the bar. */
  failureNote: (error: unknown) => string;
  /**
   * A window of its own: Escape and right clicks are taken from the whole window. Inside the main
   * window the overlay host owns Escape and the viewer takes right clicks on its own area.
   */
  ownWindow?: boolean;
}

const stop = (event: MouseEvent) => event.stopPropagation();

/** One picture over the whole area, a bar with sender, time and a close button, and copy and save on a right click. */
export function ImageViewer(props: ImageViewerProps) {
  const { who, when, caption, src, loadFailed, hint, onClose, copy, save, failureNote, ownWindow = false } = props;
  const [note, setNote] = useState("");
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const live = useRef({ menu, src, onClose });
  useEffect(() => {
    live.current = { menu, src, onClose };
  });

  const openMenu = (x: number, y: number) => {
    if (live.current.src === null) setMenu(null);
    else setMenu(menuPosition(x, y, window.innerWidth, window.innerHeight));
  };

  useEffect(() => {
    if (!ownWindow) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (live.current.menu !== null) setMenu(null);
      else live.current.onClose();
    };
    const onContextMenu = (event: globalThis.MouseEvent) => {
      event.preventDefault();
      openMenu(event.clientX, event.clientY);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", onContextMenu);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", onContextMenu);
    };
  }, [ownWindow]);

  const onArea = () => {
    if (menu !== null) setMenu(null);
    else onClose();
  };
  const onImage = (event: MouseEvent) => {
    event.stopPropagation();
    setMenu(null);
  };
  const onContextMenu = (event: MouseEvent) => {
    if (ownWindow) return;
    event.preventDefault();
    event.stopPropagation();
    openMenu(event.clientX, event.clientY);
  };
  const run = async (action: () => Promise<string | null>) => {
    setMenu(null);
    try {
      const done = await action();
      if (done !== null) setNote(done);
    } catch (error) {
      setNote(failureNote(error));
    }
  };
  const onCopy = () => run(async () => (await copy(), "Скопировано"));
  const onSave = () => run(async () => ((await save()) ? "Сохранено" : null));

  const shownNote = loadFailed ? "Не загрузилась" : note;
  return (
    <div className="viewer" onClick={onArea} onMouseDown={stop} onContextMenu={onContextMenu}>
      <div className="viewer-bar" onClick={stop}>
        <span>
          <bdi>{who}</bdi>
          {" · " + viewerStamp(when)}
        </span>
        <span className="spacer" />
        {shownNote !== "" && <span className="viewer-note">{shownNote}</span>}
        <span className="viewer-hint">{hint}</span>
        <button type="button" className="icon-btn" title="Закрыть (Esc)" onClick={onClose}>
          ✕
        </button>
      </div>
      {src !== null && <img src={src} alt="" onClick={onImage} />}
      {caption !== "" && <div className="viewer-caption">{caption}</div>}
      {menu !== null && src !== null && (
        <div className="ctx-menu" style={{ left: menu.x, top: menu.y }} onClick={stop}>
          <button type="button" onClick={() => void onCopy()}>
            <span className="ctx-icon">📋</span>
            Копировать картинку
          </button>
          <button type="button" onClick={() => void onSave()}>
            <span className="ctx-icon">💾</span>
            Сохранить как…
          </button>
        </div>
      )}
    </div>
  );
}
