// Cutting message text into plain pieces, links and mentions. Only http and https addresses become links.

/** A link: http:// or https://, no white space or "<", not ending in . , : ; " ' ) ] ! ? */
export const linkPattern = /(https?:\/\/[^\s<]+[^\s<.,:;"')\]!?])/g;

/** A mention candidate: "@" and letters, digits or "_", optionally joined by single "." or "-". */
export const mentionPattern = /(@[\p{L}\p{N}_]+(?:[.-][\p{L}\p{N}_]+)*)/gu;

const endsInWordCharacter = /[\p{L}\p{N}_]$/u;

export type TextPiece = { kind: "text"; text: string } | { kind: "link"; url: string };

export type MentionPiece = { kind: "text"; text: string } | { kind: "mention"; text: string; me: boolean };

/** Plain pieces and links in turn, beginning and ending with a plain piece (either may be empty). */
export function splitLinks(text: string): TextPiece[] {
  return text
    .split(linkPattern)
    .map((part, i): TextPiece => (i % 2 === 1 ? { kind: "link", url: part } : { kind: "text", text: part }));
}

/**
 * Plain text and mentions. A candidate right after a letter, digit or "_" (as in name@box) stays plain;
 * `myNick` marks the signed-in user's own mentions, compared without regard to case.
 */
export function splitMentions(text: string, myNick?: string | null): MentionPiece[] {
  const parts = text.split(mentionPattern);
  const mine = myNick ? myNick.toLowerCase() : null;
  const pieces: MentionPiece[] = [];
  const pushText = (chunk: string) => {
    const last = pieces[pieces.length - 1];
    if (last && last.kind === "text") last.text += chunk;
    else pieces.push({ kind: "text", text: chunk });
  };
  parts.forEach((part, i) => {
    if (i % 2 === 0) {
      pushText(part);
      return;
    }
    const before = parts[i - 1];
    if (before !== "" && endsInWordCharacter.test(before)) {
      pushText(part);
      return;
    }
    pieces.push({ kind: "mention", text: part, me: mine !== null && part.slice(1).toLowerCase() === mine });
  });
  return pieces.filter((piece) => piece.kind === "mention" || piece.text !== "");
}
