import type { ReactNode } from "react";

export interface SettingsRowProps {
  title: string;
  desc?: ReactNode;
  children?: ReactNode;
}

/** One settings row: title and description on the left, the control on the right. */
export function SettingsRow({ title, desc, children }: SettingsRowProps) {
  return (
    <div className="set-row">
      <div className="set-text">
        <div className="set-title">{title}</div>
        {desc !== undefined && desc !== "" && <div className="set-desc">{desc}</div>}
      </div>
      {children}
    </div>
  );
}
