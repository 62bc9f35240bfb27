import { useEffect, useRef, useState, type MouseEvent } from "react";
import { copyImageToClipboard } from "../bridge/clipboard";
import { HostCommand } from "../bridge/commands";
import { invoke, isDesktop } from "../bridge/ipc";
import { saveBlobAs } from "../bridge/saveBlob";
import type { ViewerParams } from "../bridge/viewerWindow";
import { ApiClient } from "../service/api";
import { sessionTokenStore } from "../state/sessionTokenStore";
import { failureNote, menuPosition, saveName, viewerStamp } from "./viewer";

interface LoadedImage {
  blob: Blob;
  url: string;
}

function closeWindow(): void {
  if (isDesktop) invoke(HostCommand.windowClose, {}).catch(() => {});
  else window.close();
}

/** An image viewer window: one picture over the whole window, a small bar, copy and save. */
export function ViewerWindow({ params }: { params: ViewerParams }) {
  const [image, setImage] = useState<LoadedImage | null>(null);
  const [note, setNote] = useState("");
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const menuRef = useRef(menu);
  menuRef.current = menu;
  const imageRef = useRef(image);
  imageRef.current = image;

  useEffect(() => {
    document.documentElement.classList.add("viewer-window");
    return () => document.documentElement.classList.remove("viewer-window");
  }, []);

  useEffect(() => {
    let alive = true;
    let url: string | null = null;
    (async () => {
      try {
        const token = await sessionTokenStore.read();
        const api = new ApiClient({ token });
        const blob = await api.file(params.viewer);
        if (!alive) return;
        url = URL.createObjectURL(blob);
        setImage({ blob, url });
      } catch {
        if (alive) setNote("Не загрузилась");
      }
    })();
    return () => {
      alive = false;
      if (url !== null) URL.revokeObjectURL(url);
    };
  }, [params.viewer]);

  useEffect(() => {
    if (isDesktop) invoke(HostCommand.windowSetFocus, {}).catch(() => {});
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      if (menuRef.current !== null) setMenu(null);
      else closeWindow();
    };
    const onContextMenu = (event: globalThis.MouseEvent) => {
      event.preventDefault();
      if (imageRef.current === null) {
        setMenu(null);
        return;
      }
      setMenu(menuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight));
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("contextmenu", onContextMenu);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("contextmenu", onContextMenu);
    };
  }, []);

  const onBackdrop = () => {
    if (menuRef.current !== null) setMenu(null);
    else closeWindow();
  };
  const keepInside = (event: MouseEvent) => event.stopPropagation();
  const onImage = (event: MouseEvent) => {
    event.stopPropagation();
    setMenu(null);
  };

  const copy = async () => {
    setMenu(null);
    if (image === null) return;
    try {
      await copyImageToClipboard(image.blob);
      setNote("Скопировано");
    } catch (error) {
      setNote(failureNote(error));
    }
  };
  const save = async () => {
    setMenu(null);
    if (image === null) return;
    try {
      if (await saveBlobAs(image.blob, saveName(params.viewer))) setNote("Сохранено");
    } catch (error) {
      setNote(failureNote(error));
    }
  };

  return (
    <div className="viewer" onClick={onBackdrop}>
      <div className="viewer-bar" onClick={keepInside}>
        <span>
          <bdi>{params.who}</bdi>
          {" · " + viewerStamp(params.when)}
        </span>
        <span className="spacer" />
        {note !== "" && <span className="viewer-note">{note}</span>}
        <span className="viewer-hint">ПКМ — копировать или сохранить · Esc — закрыть</span>
        <button type="button" className="icon-btn" title="Закрыть (Esc)" onClick={closeWindow}>
          ✕
        </button>
      </div>
      {image !== null && <img src={image.url} alt="" onClick={onImage} />}
      {params.caption !== "" && <div className="viewer-caption">{params.caption}</div>}
      {menu !== null && image !== null && (
        <div className="ctx-menu" style={{ position: "fixed", left: menu.x, top: menu.y }} onClick={keepInside}>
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
