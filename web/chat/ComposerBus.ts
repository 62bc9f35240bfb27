// The page-wide way into the composer: the message menu and the hover bar put it into reply or edit
// mode, the chat view's drop area hands it files. Until a composer has mounted, nothing happens;
// after it unmounts, the operations it installed stay and no longer have any effect.
import type { Message } from "../service/types";

export interface ComposerMode {
  kind: "reply" | "edit";
  /** The message replied to or being edited. */
  m: Message;
}

type SetMode = (mode: ComposerMode | null) => void;
type Attach = (files: File[]) => void;

let installedSet: SetMode | null = null;
let installedAttach: Attach | null = null;

export const ComposerBus = {
  /** Puts the composer into the mode; null leaves the mode. */
  set(mode: ComposerMode | null): void {
    installedSet?.(mode);
  },
  reply(m: Message): void {
    ComposerBus.set({ kind: "reply", m });
  },
  edit(m: Message): void {
    ComposerBus.set({ kind: "edit", m });
  },
  /** Hands files to the composer (ignored while it edits a message). */
  attach(files: File[]): void {
    installedAttach?.(files);
  },
  /** The mounted composer's own operations. */
  installSet(set: SetMode): void {
    installedSet = set;
  },
  installAttach(attach: Attach): void {
    installedAttach = attach;
  },
};
