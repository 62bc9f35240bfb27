import type { MouseEvent } from "react";
import { openLink } from "../../bridge";
import { MentionText } from "./MentionText";
import { splitLinks } from "./textTokens";

/** Message text with clickable http and https links; links open outside the client. */
export function Linkify({ text }: { text: string }) {
  return (
    <>
      {splitLinks(text).map((piece, i) =>
        piece.kind === "link" ? (
          <a
            key={i}
            href={piece.url}
            onClick={(event: MouseEvent<HTMLAnchorElement>) => {
              event.preventDefault();
              openLink(piece.url);
            }}
          >
            {piece.url}
          </a>
        ) : (
          piece.text !== "" && <MentionText key={i} text={piece.text} />
        ),
      )}
    </>
  );
}
