import { HostCommand } from "./commands";
import { invoke, isDesktop } from "./ipc";

const OBJECT_URL_LIFETIME_MS = 10_000;

export const SAVE_FILTER_NAME = "Картинка";

/** The save dialog's one extension: the text after the last dot, "png" when there is none. */
export function saveExtension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  const extension = dot < 0 ? "" : fileName.slice(dot + 1);
  return extension === "" ? "png" : extension;
}

function downloadInBrowser(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
}

/** Resolves true when saved, false when the user cancelled the dialog; rejects when the write failed. */
export async function saveBlobAs(blob: Blob, fileName: string): Promise<boolean> {
  if (!isDesktop) {
    downloadInBrowser(blob, fileName);
    return true;
  }
  const path = await invoke(HostCommand.dialogSave, {
    options: {
      defaultPath: fileName,
      filters: [{ name: SAVE_FILTER_NAME, extensions: [saveExtension(fileName)] }],
    },
  });
  if (typeof path !== "string" || path === "") return false;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  await invoke(HostCommand.fsWriteFile, bytes, { headers: { path: encodeURIComponent(path) } });
  return true;
}
