import { HostCommand } from "./commands";
import { invoke, isDesktop } from "./ipc";

export const autostartSetting = {
  async get(): Promise<boolean> {
    if (!isDesktop) return false;
    return (await invoke(HostCommand.autostartIsEnabled, {})) === true;
  },

  async set(on: boolean): Promise<void> {
    if (!isDesktop) return;
    await invoke(on ? HostCommand.autostartEnable : HostCommand.autostartDisable, {});
  },
};
