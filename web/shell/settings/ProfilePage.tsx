import { Avatar } from "../../chat/kit/Avatar";
import type { User } from "../../service/types";
import { controller } from "../../state/controller/instance";
import { AvatarEditor } from "../AvatarEditor";
import { NAME_MAX, canSaveName, runWithMessages, type MessageLines } from "./settingsModel";
import { SettingsRow } from "./SettingsRow";

export interface ProfilePageProps {
  me: User;
  name: string;
  setName: (name: string) => void;
  lines: MessageLines;
}

export function ProfilePage({ me, name, setName, lines }: ProfilePageProps) {
  const saveName = () => void runWithMessages(lines, () => controller.api.rename(name.trim()), "Имя сохранено");
  return (
    <>
      <h3>Профиль</h3>
      <div className="set-intro">Так тебя видят друзья в чатах и звонках.</div>
      <div className="set-group">
        <SettingsRow title="Аватар" desc="Картинку можно обрезать; GIF ставится целиком, до 2 МБ." />
        <AvatarEditor
          preview={<Avatar user={me} size={56} />}
          has={Boolean(me.avatar)}
          set={(image) => controller.setAvatar(image)}
          onError={(text) => {
            lines.setOk("");
            lines.setError(text);
          }}
          onDone={(text) => {
            lines.setError("");
            lines.setOk(text);
          }}
        />
      </div>
      <div className="set-group">
        <SettingsRow title="Имя" desc="Показывается вместо ника. До 32 символов." />
        <div className="inline">
          <input value={name} maxLength={NAME_MAX} placeholder="Имя" onChange={(e) => setName(e.target.value)} />
          <button type="button" className="primary small" disabled={!canSaveName(name, me.name)} onClick={saveName}>
            Сохранить
          </button>
        </div>
      </div>
      <div className="set-group">
        <SettingsRow title="Ник" desc="Нужен для входа и для @упоминаний. Поменять его нельзя.">
          <span className="set-value">@{me.nick}</span>
        </SettingsRow>
      </div>
    </>
  );
}
