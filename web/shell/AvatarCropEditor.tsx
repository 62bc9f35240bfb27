import { useEffect, useRef, useState, type PointerEvent } from "react";
import { createPortal } from "react-dom";
import { Modal } from "../chat/kit/Modal";
import {
  AVATAR_QUALITY,
  AVATAR_SIZE,
  MAX_ZOOM,
  MIN_ZOOM,
  OPEN_FAILED_TEXT,
  SAVE_FAILED_TEXT,
  ZOOM_STEP,
  dragView,
  initialView,
  sourceRect,
  viewScale,
  wheelZoom,
  zoomTo,
  type CropView,
} from "./cropModel";

export interface AvatarCropEditorProps {
  file: File;
  /** Saves the cropped 256 px WebP picture. */
  onDone: (image: Blob) => Promise<void>;
  onClose: () => void;
}

type Picture = { state: "loading" } | { state: "failed" } | { state: "ready"; url: string; bitmap: ImageBitmap };

interface Drag {
  pointer: number;
  startX: number;
  startY: number;
  from: CropView;
}

function encode(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("no picture"))), "image/webp", AVATAR_QUALITY);
  });
}

async function cropToBlob(bitmap: ImageBitmap, view: CropView): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = AVATAR_SIZE;
  canvas.height = AVATAR_SIZE;
  const context = canvas.getContext("2d");
  if (context === null) throw new Error("no 2d context");
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = "high";
  const { sx, sy, sw, sh } = sourceRect(bitmap, view);
  context.drawImage(bitmap, sx, sy, sw, sh, 0, 0, AVATAR_SIZE, AVATAR_SIZE);
  return encode(canvas);
}

/** Crops a picture to the round avatar: drag to move, wheel or slider to zoom. */
export function AvatarCropEditor({ file, onDone, onClose }: AvatarCropEditorProps) {
  const [picture, setPicture] = useState<Picture>({ state: "loading" });
  const [view, setView] = useState<CropView>({ zoom: 1, x: 0, y: 0 });
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const stage = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);

  useEffect(() => {
    let alive = true;
    let bitmap: ImageBitmap | null = null;
    const url = URL.createObjectURL(file);
    createImageBitmap(file).then(
      (decoded) => {
        if (!alive) {
          decoded.close();
          return;
        }
        bitmap = decoded;
        setView(initialView(decoded));
        setPicture({ state: "ready", url, bitmap: decoded });
      },
      () => {
        if (alive) setPicture({ state: "failed" });
      },
    );
    return () => {
      alive = false;
      URL.revokeObjectURL(url);
      bitmap?.close();
    };
  }, [file]);

  const bitmap = picture.state === "ready" ? picture.bitmap : null;

  // The wheel listener is not passive, so that zooming does not scroll the page behind.
  useEffect(() => {
    const element = stage.current;
    if (!element || !bitmap) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      setView((current) => wheelZoom(bitmap, current, event.deltaY));
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [bitmap]);

  // Escape closes this editor only, not the dialog it was opened from.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    event.currentTarget.setPointerCapture(event.pointerId);
    drag.current = { pointer: event.pointerId, startX: event.clientX, startY: event.clientY, from: view };
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== event.pointerId || !bitmap) return;
    setView(dragView(bitmap, d.from, event.clientX - d.startX, event.clientY - d.startY));
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointer === event.pointerId) drag.current = null;
  };

  const save = async () => {
    if (!bitmap) return;
    setSaving(true);
    setError("");
    try {
      await onDone(await cropToBlob(bitmap, view));
      // Stays on "Сохраняю…" until the owner closes the editor.
    } catch {
      setError(SAVE_FAILED_TEXT);
      setSaving(false);
    }
  };

  let body;
  if (picture.state === "loading") body = <div className="muted">Загрузка…</div>;
  else if (picture.state === "failed") body = <div className="error">{OPEN_FAILED_TEXT}</div>;
  else {
    const scale = viewScale(picture.bitmap, view);
    body = (
      <>
        <div className="muted small">Перетащи картинку и приблизь колёсиком или ползунком.</div>
        <div
          ref={stage}
          className="crop-stage"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
        >
          <img
            src={picture.url}
            alt=""
            draggable={false}
            style={{
              width: picture.bitmap.width * scale,
              height: picture.bitmap.height * scale,
              transform: `translate(${view.x}px, ${view.y}px)`,
            }}
          />
          <div className="crop-ring" />
        </div>
        <input
          className="crop-zoom"
          type="range"
          min={MIN_ZOOM}
          max={MAX_ZOOM}
          step={ZOOM_STEP}
          value={view.zoom}
          onChange={(e) => {
            // Read now: the event's target is gone by the time the updater runs.
            const zoom = Number(e.currentTarget.value);
            setView((current) => zoomTo(picture.bitmap, current, zoom));
          }}
        />
        {error !== "" && <div className="error small">{error}</div>}
        <div className="ask-actions">
          <button type="button" className="ghost" onClick={onClose}>
            Отмена
          </button>
          <button type="button" className="primary" disabled={saving} onClick={() => void save()}>
            {saving ? "Сохраняю…" : "Сохранить"}
          </button>
        </div>
      </>
    );
  }

  return createPortal(
    <Modal title="Аватар" onClose={onClose}>
      {body}
    </Modal>,
    document.body,
  );
}
