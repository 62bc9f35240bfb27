import type { ComponentType, MouseEvent } from "react";
import type { Chat } from "../service/types";
import { byExportName } from "../chat/kit/byExportName";

// Screens and actions that other parts of the client provide to the shell. Each is found by its
// exported name when its module is present and looked up when first used (not while modules are
// still being evaluated, so an import cycle through the shell does no harm). Until a module is
// there, the shell shows its own empty state in that place.

type Module = Record<string, unknown>;

const modules: Record<string, Module> = import.meta.glob<Module>(
  [
    "../chat/**/*.{ts,tsx}",
    "../calls/**/*.tsx",
    "./*Dialog*.tsx",
    "./Update*.tsx",
    "!../chat/kit/**",
    "!**/*.test.{ts,tsx}",
    "!**/*.bench.{ts,tsx}",
    "!**/*testkit*",
  ],
  { eager: true },
);

const provided = byExportName(modules);

export interface ChatViewProps {
  chat: Chat;
}

export interface DialogProps {
  onClose: () => void;
}

export const slots = {
  ChatView: () => provided<ComponentType<ChatViewProps>>("ChatView"),
  OverlayHost: () => provided<ComponentType>("OverlayHost"),
  CallBar: () => provided<ComponentType>("CallBar"),
  IncomingCallOverlay: () => provided<ComponentType>("IncomingCallOverlay"),
  UpdateBanner: () => provided<ComponentType>("UpdateBanner"),
  UpdateChecker: () => provided<ComponentType>("UpdateChecker"),
  SettingsDialog: () => provided<ComponentType<DialogProps>>("SettingsDialog"),
  NewChatDialog: () => provided<ComponentType<DialogProps>>("NewChatDialog"),
  openChatMenu: () => provided<(event: MouseEvent, chat: Chat) => void>("openChatMenu"),
};
