import { useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { openLink } from "../bridge/links";
import type { LinkPreview } from "../service/types";
import { controller } from "../state/controller/instance";
import { linkPattern } from "./kit/textTokens";
import { firstLink, previewImageOf, previewOf } from "./linkPreviews";

/** The event a card sends up when its preview arrived, so a list stuck to the bottom follows. */
export const GREW_EVENT = "grew";

interface Shown {
  url: string;
  preview: LinkPreview | null;
  picture: string | null;
}

/** The preview card of the first link in a text, or nothing. */
export function LinkCard({ text }: { text: string }) {
  const url = firstLink(text, linkPattern);
  const [shown, setShown] = useState<Shown | null>(null);
  const ref = useRef<HTMLAnchorElement | null>(null);

  useLayoutEffect(() => {
    if (!url) return;
    let current = true;
    // Both never reject: a preview that cannot be had is null.
    void previewOf(url, controller.api).then((preview) => {
      if (!current || !preview) return;
      setShown({ url, preview, picture: null });
      if (!preview.image) return;
      void previewImageOf(url, controller.api).then((picture) => {
        if (current && picture) setShown({ url, preview, picture });
      });
    });
    return () => {
      current = false;
    };
  }, [url]);

  const preview = shown && shown.url === url ? shown.preview : null;
  const picture = shown && shown.url === url ? shown.picture : null;

  // After layout, before paint, so that a list stuck to the bottom follows in the same frame.
  // (A card that stays empty has not grown.)
  useLayoutEffect(() => {
    ref.current?.dispatchEvent(new Event(GREW_EVENT, { bubbles: true }));
  }, [preview, picture]);

  if (!url || !preview) return null;
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    openLink(url);
  };
  return (
    <a ref={ref} className="link-card" href={url} onClick={open}>
      {preview.site && <div className="link-site">{preview.site}</div>}
      {preview.title && <div className="link-title">{preview.title}</div>}
      {preview.description && <div className="link-desc">{preview.description}</div>}
      {picture && <img src={picture} alt="" draggable={false} />}
    </a>
  );
}
