import type { Participant } from "../state/types";
import { CallIcon } from "./CallIcon";
import { mutedTitle } from "./callView";

export function MutedMark({ p }: { p: Participant }) {
  const title = mutedTitle(p);
  if (title === null) return null;
  return (
    <span className="muted-mark" title={title}>
      <CallIcon name={p.deaf ? "soundOff" : "micOff"} size={11} />
    </span>
  );
}
