import { isDesktop } from "../../bridge/ipc";
import { chooseTheme, themeLabels, type ThemeChoice } from "../theme";
import { updatesDescription } from "./settingsModel";
import { SettingsRow } from "./SettingsRow";
import { SettingsSwitch } from "./SettingsSwitch";
import type { UpdateCheckStatus } from "./updateCheck";

export interface AppPageProps {
  theme: ThemeChoice;
  setTheme: (choice: ThemeChoice) => void;
  autostart: boolean;
  onAutostart: (on: boolean) => void;
  updateStatus: UpdateCheckStatus | null;
  onCheck: () => void;
}

export function AppPage({ theme, setTheme, autostart, onAutostart, updateStatus, onCheck }: AppPageProps) {
  const pick = (choice: ThemeChoice) => {
    chooseTheme(choice);
    setTheme(choice);
  };
  return (
    <>
      <h3>Приложение</h3>
      <div className="set-group">
        <SettingsRow
          title="Тема"
          desc="«Как в системе» следует светлому или тёмному оформлению из настроек внешнего вида системы."
        >
          <div className="seg" role="radiogroup" aria-label="Тема">
            {themeLabels.map(({ choice, label }) => (
              <button
                key={choice}
                type="button"
                role="radio"
                aria-checked={choice === theme}
                className={choice === theme ? "on" : undefined}
                onClick={() => pick(choice)}
              >
                {label}
              </button>
            ))}
          </div>
        </SettingsRow>
      </div>
      {isDesktop && (
        <>
          <div className="set-group">
            <SettingsSwitch
              title="Запускать при входе в систему"
              desc="Vyntra стартует свёрнутой в трей. Крестик тоже прячет окно в трей, чтобы звонки и сообщения доходили; выйти совсем — правой кнопкой по значку в трее."
              checked={autostart}
              onChange={onAutostart}
            />
          </div>
          <div className="set-group">
            <SettingsRow title="Обновления" desc={updatesDescription()}>
              <button type="button" className="ghost" disabled={updateStatus?.busy === true} onClick={onCheck}>
                Проверить
              </button>
            </SettingsRow>
            {updateStatus && updateStatus.text !== "" && (
              <div className={updateStatus.error ? "error small" : "muted small"}>{updateStatus.text}</div>
            )}
          </div>
        </>
      )}
    </>
  );
}
