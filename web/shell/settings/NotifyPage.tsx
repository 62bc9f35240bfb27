import type { User } from "../../service/types";
import { controller } from "../../state/controller/instance";
import { dndDescription, dndSuccessText, runWithMessages, type MessageLines } from "./settingsModel";
import { SettingsSwitch } from "./SettingsSwitch";

export function NotifyPage({ me, lines }: { me: User; lines: MessageLines }) {
  const setDnd = (on: boolean) => void runWithMessages(lines, () => controller.setDnd(on), dndSuccessText(on));
  return (
    <>
      <h3>Уведомления</h3>
      <div className="set-group">
        <SettingsSwitch
          title="Не беспокоить"
          desc={dndDescription(me.nick)}
          checked={me.status === "dnd"}
          onChange={setDnd}
        />
      </div>
    </>
  );
}
