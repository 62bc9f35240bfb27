import { HostCommand } from "./commands";
import { invoke, isDesktop } from "./ipc";

/** Opens an address outside the client; returns at once and reports no failure. */
export function openLink(url: string): void {
  if (isDesktop) {
    invoke(HostCommand.openerOpenUrl, { url }).catch(() => {});
    return;
  }
  window.open(url, "_blank", "noopener");
}
