import { HostCommand } from "./commands";
import { invoke, isDesktop } from "./ipc";

export const clipboardText = {
  async read(): Promise<string> {
    if (!isDesktop) return navigator.clipboard.readText();
    const text = await invoke(HostCommand.clipboardReadText, {});
    return typeof text === "string" ? text : "";
  },

  async write(text: string): Promise<void> {
    if (!isDesktop) return navigator.clipboard.writeText(text);
    await invoke(HostCommand.clipboardWriteText, { text });
  },
};

export async function copyImageToClipboard(blob: Blob): Promise<void> {
  if (!isDesktop) {
    await navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })]);
    return;
  }
  // The byte array itself is the payload, so it travels as the raw request body.
  const bytes = new Uint8Array(await blob.arrayBuffer());
  await invoke(HostCommand.copyImage, bytes);
}
