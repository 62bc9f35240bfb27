import { SettingsRow } from "./SettingsRow";

export interface SettingsSwitchProps {
  title: string;
  desc?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

/** A settings row whose control is an on/off switch. */
export function SettingsSwitch({ title, desc, checked, onChange }: SettingsSwitchProps) {
  return (
    <SettingsRow title={title} desc={desc}>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={title}
        className={checked ? "switch on" : "switch"}
        onClick={() => onChange(!checked)}
      >
        <span />
      </button>
    </SettingsRow>
  );
}
