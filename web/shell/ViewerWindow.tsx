import { useEffect, useState } from "react";
import { copyImageToClipboard } from "../bridge/clipboard";
import { HostCommand } from "../bridge/commands";
import { invoke, isDesktop } from "../bridge/ipc";
import { saveBlobAs } from "../bridge/saveBlob";
import type { ViewerParams } from "../bridge/viewerWindow";
import { ImageViewer } from "../chat/kit/ImageViewer";
import { failureNote, saveName } from "../chat/kit/viewerModel";
import { ApiClient } from "../service/api";
import { sessionTokenStore } from "../state/sessionTokenStore";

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
  const [loadFailed, setLoadFailed] = useState(false);

  useEffect(() => {
    document.documentElement.classList.add("viewer-window");
    return () => document.documentElement.classList.remove("viewer-window");
  }, []);

  useEffect(() => {
    let alive = true;
    let url: string | null = null;
    void (async () => {
      try {
        const token = await sessionTokenStore.read();
        const api = new ApiClient({ token });
        const blob = await api.file(params.viewer);
        if (!alive) return;
        url = URL.createObjectURL(blob);
        setImage({ blob, url });
      } catch {
        if (alive) setLoadFailed(true);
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

  return (
    <ImageViewer
      who={params.who}
      when={params.when}
      caption={params.caption}
      src={image?.url ?? null}
      loadFailed={loadFailed}
      hint="ПКМ — копировать или сохранить · Esc — закрыть"
      onClose={closeWindow}
      copy={async () => {
        if (image !== null) await copyImageToClipboard(image.blob);
      }}
      save={async () => image !== null && (await saveBlobAs(image.blob, saveName(params.viewer)))}
      failureNote={failureNote}
      ownWindow
    />
  );
}
