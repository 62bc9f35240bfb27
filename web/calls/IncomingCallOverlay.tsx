import { useEffect, useState } from "react";
import { Avatar } from "../chat/kit/Avatar";
import { errorText } from "../chat/kit/errorText";
import { displayName } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import type { AppState } from "../state/types";
import { useAppStore } from "../state/useAppStore";

const selectIncoming = (s: AppState) => s.incoming;

export function IncomingCallOverlay() {
  const incoming = useAppStore(selectIncoming);
  const [error, setError] = useState("");
  const [accepting, setAccepting] = useState(false);
  const callId = incoming?.call.id ?? null;

  useEffect(() => {
    setError("");
    setAccepting(false);
  }, [callId]);

  if (!incoming) return null;

  const accept = async () => {
    setAccepting(true);
    try {
      await controller.calls.accept();
    } catch (failure) {
      setError(errorText(failure));
      setAccepting(false);
    }
  };

  return (
    <div className="overlay">
      <div className="incoming">
        <Avatar user={incoming.from} size={84} />
        <div className="incoming-name">{displayName(incoming.from)}</div>
        <div className="muted">звонит тебе</div>
        {error !== "" && <div className="error">{error}</div>}
        <div className="incoming-actions">
          <button
            type="button"
            className="round hang big"
            title="Отклонить"
            onClick={() => void controller.calls.decline()}
          >
            ✕
          </button>
          <button
            type="button"
            className="round accept big"
            title="Принять"
            disabled={accepting}
            onClick={() => void accept()}
          >
            📞
          </button>
        </div>
      </div>
    </div>
  );
}
