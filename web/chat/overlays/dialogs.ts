// The openers of the confirmation, the forward dialog and the image overlay.
import { isDesktop } from "../../bridge/ipc";
import { openImageWindow } from "../../bridge/viewerWindow";
import type { Message } from "../../service/types";
import { displayName } from "../../state/controller/display";
import { appStore } from "../../state/store";
import { imageBody } from "../../state/files/images";
import { removeOverlay, setOverlay, type AskOverlay } from "./overlayStore";

/** Asks the user; resolves once with the answer. Replaces any open overlay. */
export function ask(title: string, text: string, ok: string, danger = true): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    let answered = false;
    setOverlay({
      kind: "ask",
      title,
      text,
      ok,
      danger,
      resolve: (answer) => {
        if (answered) return;
        answered = true;
        resolve(answer);
      },
    });
  });
}

/** The answer of the dialog's own controls: the overlay goes, its listeners run, then the promise resolves. */
export function answerAsk(overlay: AskOverlay, answer: boolean): void {
  removeOverlay(overlay);
  overlay.resolve(answer);
}

export function openForwardDialog(ms: Message | Message[], done?: () => void): void {
  setOverlay({ kind: "forward", ms: Array.isArray(ms) ? ms : [ms], done });
}

/** On the desktop the image opens in a viewer window of its own, else (or when that fails) in the page. */
export function openImage(file: string, m: Message): void {
  const overlay = () => setOverlay({ kind: "image", file, m });
  if (!isDesktop) {
    overlay();
    return;
  }
  const state = appStore.get();
  const sender = state.users[m.sender_id] ?? (state.me?.id === m.sender_id ? state.me : undefined);
  openImageWindow({
    file,
    who: displayName(sender),
    when: m.created_at,
    caption: imageBody(m)?.caption ?? "",
  }).catch(overlay);
}
