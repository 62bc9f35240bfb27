// The strip at the top of the main column that offers a found update, or says it is being installed.
import { useAppStore } from "../state/useAppStore";
import { updatePolicy } from "./update/updatePolicy";

export function UpdateBanner() {
  const update = useAppStore((s) => s.update);
  const inCall = useAppStore((s) => s.call !== null);
  if (update === null) return null;
  if (update.installing) {
    return (
      <div className="update-banner">{"Ставим обновление " + update.version + ", приложение перезапустится…"}</div>
    );
  }
  return (
    <div className="update-banner">
      <span>
        {"Доступна версия " + update.version}
        {update.error !== undefined && (
          <span className="update-error">{" — не получилось поставить: " + update.error}</span>
        )}
      </span>
      <button
        type="button"
        className="primary small"
        disabled={inCall}
        title={inCall ? "После звонка" : undefined}
        onClick={() => void updatePolicy.installFromBanner()}
      >
        Обновить
      </button>
    </div>
  );
}
