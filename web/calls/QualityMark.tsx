import type { Participant } from "../state/types";
import { litBars, qualityTitle } from "./callView";

export function QualityMark({ p }: { p: Participant }) {
  if (p.quality === "unknown") return null;
  const lit = litBars(p.quality);
  return (
    <span className={"quality-mark q-" + p.quality} title={qualityTitle(p.quality)}>
      <svg width={11} height={9} viewBox="0 0 11 9" aria-hidden="true">
        {[0, 1, 2].map((i) => (
          <rect
            key={i}
            x={4 * i}
            y={6 - 3 * i}
            width={3}
            height={3 + 3 * i}
            rx={0.6}
            fill="currentColor"
            opacity={i < lit ? 1 : 0.3}
          />
        ))}
      </svg>
    </span>
  );
}
