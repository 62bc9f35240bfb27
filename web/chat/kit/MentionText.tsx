import { useAppStore } from "../../state";
import { splitMentions } from "./textTokens";

/** Text with @-mentions highlighted; the signed-in user's own mentions are marked as such. */
export function MentionText({ text }: { text: string }) {
  const myNick = useAppStore((state) => state.me?.nick ?? null);
  return (
    <>
      {splitMentions(text, myNick).map((piece, i) =>
        piece.kind === "text" ? (
          piece.text
        ) : (
          <span key={i} className={piece.me ? "mention mention-me" : "mention"}>
            {piece.text}
          </span>
        ),
      )}
    </>
  );
}
