import { HostCommand } from "./commands";
import { invoke, isDesktop } from "./ipc";

// Window commands go without a label: the host applies them to the window that sent them.

export type AttentionKind = "Informational" | "Critical";

function attention(kind: AttentionKind): Promise<unknown> {
  return invoke(HostCommand.windowRequestAttention, { value: { type: kind } });
}

export async function setWindowTitle(title: string): Promise<void> {
  document.title = title;
  if (isDesktop) await invoke(HostCommand.windowSetTitle, { value: title });
}

export async function requestAttention(): Promise<void> {
  if (isDesktop) await attention("Informational");
}

export async function bringToFront(): Promise<void> {
  if (!isDesktop) return;
  await invoke(HostCommand.windowShow, {});
  await invoke(HostCommand.windowUnminimize, {});
  await invoke(HostCommand.windowSetFocus, {});
  await attention("Critical");
}
