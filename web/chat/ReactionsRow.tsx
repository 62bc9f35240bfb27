import type { Message } from "../service/types";
import { controller } from "../state/controller/instance";
import { displayName } from "../state/controller/display";
import { useAppStore } from "../state/useAppStore";

/** The reaction buttons of a message; a click adds or takes back the user's own. */
export function ReactionsRow({ m, me, center = false }: { m: Message; me: number | null; center?: boolean }) {
  const users = useAppStore((s) => s.users);
  const entries = m.reactions
    ? Object.entries(m.reactions).filter(([, ids]) => Array.isArray(ids) && ids.length > 0)
    : [];
  if (m.deleted || entries.length === 0) return null;
  return (
    <div className={center ? "reactions center" : "reactions"}>
      {entries.map(([emoji, ids]) => (
        <button
          key={emoji}
          type="button"
          className={me !== null && ids.includes(me) ? "reaction mine" : "reaction"}
          title={ids.map((id) => displayName(users[id])).join(", ")}
          onClick={() => void controller.react(m, emoji).catch(() => {})}
        >
          <bdi className="reaction-emoji">{emoji}</bdi> <b>{ids.length}</b>
        </button>
      ))}
    </div>
  );
}
