import type { User } from "../service/types";
import { Avatar } from "./kit";

export interface ComposerHintsProps {
  hints: User[];
  highlighted: number;
  onChoose: (user: User) => void;
}

/** The members offered for the "@" being typed; pressing one keeps the focus in the field. */
export function ComposerHints({ hints, highlighted, onChoose }: ComposerHintsProps) {
  return (
    <div className="mention-hints">
      {hints.map((user, i) => (
        <button
          type="button"
          key={user.id}
          className={i === highlighted ? "on" : undefined}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onChoose(user)}
        >
          <Avatar user={user} size={24} online={user.online} />
          <span>{user.name || user.nick}</span>
          <span className="muted">{"@" + user.nick}</span>
        </button>
      ))}
    </div>
  );
}
