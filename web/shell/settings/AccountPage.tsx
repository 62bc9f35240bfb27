import { ask } from "../../chat/overlays/dialogs";
import { controller } from "../../state/controller/instance";
import { PhoneLoginPanel } from "../PhoneLoginPanel";
import { canChangePassword, runWithMessages, type MessageLines } from "./settingsModel";
import { SettingsRow } from "./SettingsRow";

export interface AccountPageProps {
  current: string;
  setCurrent: (text: string) => void;
  next: string;
  setNext: (text: string) => void;
  lines: MessageLines;
}

const SIGN_OUT_TEXT = "На этом компьютере придётся снова ввести ник и пароль.";

export function AccountPage({ current, setCurrent, next, setNext, lines }: AccountPageProps) {
  const changePassword = async () => {
    const done = await runWithMessages(
      lines,
      () => controller.api.changePassword(current, next),
      "Пароль изменён, другие устройства вышли из аккаунта",
    );
    if (done) {
      setCurrent("");
      setNext("");
    }
  };
  const signOut = async () => {
    if (await ask("Выйти из аккаунта?", SIGN_OUT_TEXT, "Выйти", true)) await controller.logout();
  };

  return (
    <>
      <h3>Аккаунт</h3>
      <div className="set-group">
        <SettingsRow
          title="Войти на телефоне"
          desc="Откройте Vyntra на Android, нажмите «Войти по QR-коду» и наведите камеру. Код одноразовый и работает 10 минут."
        />
        {/* A block of its own, so that its button keeps its width in the column. */}
        <div>
          <PhoneLoginPanel />
        </div>
      </div>
      <div className="set-group">
        <SettingsRow title="Пароль" desc="Не короче 8 символов. После смены остальные устройства выйдут из аккаунта." />
        <input
          type="password"
          placeholder="Текущий пароль"
          autoComplete="current-password"
          value={current}
          onChange={(e) => setCurrent(e.target.value)}
        />
        <input
          type="password"
          placeholder="Новый пароль"
          autoComplete="new-password"
          value={next}
          onChange={(e) => setNext(e.target.value)}
        />
        <div>
          <button
            type="button"
            className="primary small"
            disabled={!canChangePassword(current, next)}
            onClick={() => void changePassword()}
          >
            Сменить пароль
          </button>
        </div>
      </div>
      <div className="set-group">
        <SettingsRow title="Выйти из аккаунта" desc={SIGN_OUT_TEXT}>
          <button type="button" className="danger" onClick={() => void signOut()}>
            Выйти
          </button>
        </SettingsRow>
      </div>
    </>
  );
}
