import { useEffect, useState } from "react";
import type { Message } from "../service/types";
import { imageBody } from "../state/files/images";
import { fileUrl } from "../state/files/instance";
import { fileGoneText } from "./kit/fileDisplay";
import { expiryText } from "./kit/time";
import { Linkify } from "./kit/Linkify";
import { openImage } from "./overlays/dialogs";
import { imageBoxSize } from "./pictureBox";

interface Picture {
  file: string;
  url: string | null;
  failed: boolean;
}

/** A message picture in a box of its own size, with its caption. */
export function ImageView({ m }: { m: Message }) {
  const body = imageBody(m);
  const file = body && !body.expired && !body.removed ? body.file : null;
  const [picture, setPicture] = useState<Picture | null>(null);

  useEffect(() => {
    if (!file) return;
    let current = true;
    fileUrl(file).then(
      (url) => current && setPicture({ file, url, failed: false }),
      () => current && setPicture({ file, url: null, failed: true }),
    );
    return () => {
      current = false;
    };
  }, [file]);

  if (!body) return <div className="text">🖼 Картинка</div>;
  const caption =
    typeof body.caption === "string" && body.caption !== "" ? (
      <div className="text caption">
        <Linkify text={body.caption} />
      </div>
    ) : null;
  if (body.expired || body.removed) {
    return (
      <>
        <div className="image-box expired">
          <span className="muted small">{"🖼 Картинка. " + fileGoneText(body)}</span>
        </div>
        {caption}
      </>
    );
  }

  const shown = picture && picture.file === file ? picture : null;
  const size = imageBoxSize(body.w, body.h);
  const expires = expiryText(body.expires_at);
  return (
    <>
      <button
        type="button"
        className="image-box"
        style={{ width: size.width, height: size.height }}
        title={expires !== "" ? "Открыть · " + expires : "Открыть"}
        onClick={() => {
          if (shown?.url) openImage(body.file, m);
        }}
      >
        {shown?.url ? (
          <img src={shown.url} alt="" draggable={false} />
        ) : (
          <span className="muted small">{shown?.failed ? "Не загрузилась" : "Загрузка…"}</span>
        )}
      </button>
      {caption}
    </>
  );
}
