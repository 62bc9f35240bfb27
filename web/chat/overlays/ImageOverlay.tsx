import { useEffect, useState, type MouseEvent } from "react";
import { displayName } from "../../state/controller/display";
import { controller } from "../../state/controller/instance";
import { copyImageFile, fileUrl, saveImageFile } from "../../state/files/instance";
import { imageBody } from "../../state/files/images";
import { viewerStamp } from "../../shell/viewer";
import { closeOverlay, type ImageOverlayRecord } from "./overlayStore";

const MENU_ROOM_X = 230;
const MENU_ROOM_Y = 100;

const stop = (event: MouseEvent) => event.stopPropagation();

/** The in-window viewer of an image message, with copy and save on a right click. */
export function ImageOverlay({ overlay }: { overlay: ImageOverlayRecord }) {
  const { file, m } = overlay;
  const [src, setSrc] = useState<string | null>(null);
  const [note, setNote] = useState("");
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);

  useEffect(() => {
    let alive = true;
    setSrc(null);
    fileUrl(file).then(
      (url) => {
        if (alive) setSrc(url);
      },
      () => {
        if (alive) setNote("Не загрузилась");
      },
    );
    return () => {
      alive = false;
    };
  }, [file]);

  const state = controller.store.get();
  const sender = state.users[m.sender_id] ?? (state.me?.id === m.sender_id ? state.me : undefined);
  const caption = imageBody(m)?.caption ?? "";

  const onArea = () => {
    if (menu !== null) setMenu(null);
    else closeOverlay();
  };
  const onImage = (event: MouseEvent) => {
    event.stopPropagation();
    setMenu(null);
  };
  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (src === null) {
      setMenu(null);
      return;
    }
    setMenu({
      x: Math.min(event.clientX, window.innerWidth - MENU_ROOM_X),
      y: Math.min(event.clientY, window.innerHeight - MENU_ROOM_Y),
    });
  };
  const copy = async () => {
    setMenu(null);
    try {
      await copyImageFile(file);
      setNote("Скопировано");
    } catch {
      setNote("Не получилось");
    }
  };
  const save = async () => {
    setMenu(null);
    try {
      if (await saveImageFile(file)) setNote("Сохранено");
    } catch {
      setNote("Не получилось");
    }
  };

  return (
    <div className="viewer" onClick={onArea} onMouseDown={stop} onContextMenu={onContextMenu}>
      <div className="viewer-bar" onClick={stop}>
        <span>
          <bdi>{displayName(sender)}</bdi>
          {" · " + viewerStamp(m.created_at)}
        </span>
        <span className="spacer" />
        {note !== "" && <span className="viewer-note">{note}</span>}
        <span className="viewer-hint">ПКМ — копировать или сохранить</span>
        <button type="button" className="icon-btn" title="Закрыть (Esc)" onClick={closeOverlay}>
          ✕
        </button>
      </div>
      {src !== null && <img src={src} alt="" onClick={onImage} />}
      {caption !== "" && <div className="viewer-caption">{caption}</div>}
      {menu !== null && (
        <div className="ctx-menu" style={{ left: menu.x, top: menu.y }} onClick={stop}>
          <button type="button" onClick={() => void copy()}>
            <span className="ctx-icon">📋</span>
            Копировать картинку
          </button>
          <button type="button" onClick={() => void save()}>
            <span className="ctx-icon">💾</span>
            Сохранить как…
          </button>
        </div>
      )}
    </div>
  );
}
