import { useEffect, useState } from "react";
import { displayName } from "../../state/controller/display";
import { controller } from "../../state/controller/instance";
import { copyImageFile, fileUrl, saveImageFile } from "../../state/files/instance";
import { imageBody } from "../../state/files/images";
import { ImageViewer } from "../kit/ImageViewer";
import { closeOverlay, type ImageOverlayRecord } from "./overlayStore";

const failureNote = () => "Не получилось";

/** The in-window viewer of an image message, with copy and save on a right click. */
export function ImageOverlay({ overlay }: { overlay: ImageOverlayRecord }) {
  const { file, m } = overlay;
  const [src, setSrc] = useState<string | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);

  useEffect(() => {
    let alive = true;
    setSrc(null);
    setLoadFailed(false);
    fileUrl(file).then(
      (url) => {
        if (alive) setSrc(url);
      },
      () => {
        if (alive) setLoadFailed(true);
      },
    );
    return () => {
      alive = false;
    };
  }, [file]);

  const state = controller.store.get();
  const sender = state.users[m.sender_id] ?? (state.me?.id === m.sender_id ? state.me : undefined);

  return (
    <ImageViewer
      who={displayName(sender)}
      when={m.created_at}
      caption={imageBody(m)?.caption ?? ""}
      src={src}
      loadFailed={loadFailed}
      hint="ПКМ — копировать или сохранить"
      onClose={closeOverlay}
      copy={() => copyImageFile(file)}
      save={() => saveImageFile(file)}
      failureNote={failureNote}
    />
  );
}
