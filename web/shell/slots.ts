import type { ComponentType, MouseEvent } from "react";
import type { Chat } from "../service/types";

// Screens and actions that other parts of the client provide to the shell. Each module is picked
// up when it is present in the source tree; until then the shell shows its own empty state.

type Module = Record<string, unknown>;

const modules: Record<string, Module> = import.meta.glob<Module>(
  [
    "../chat/**/ChatView.tsx",
    "../chat/**/OverlayHost.tsx",
    "../chat/**/*enu*.{ts,tsx}",
    "../calls/**/CallBar.tsx",
    "../calls/**/IncomingCallOverlay.tsx",
    "./UpdateBanner.tsx",
    "./UpdateChecker.tsx",
    "./SettingsDialog.tsx",
    "./NewChatDialog.tsx",
    "!**/*.test.{ts,tsx}",
  ],
  { eager: true },
);

function provided<T>(name: string): T | null {
  for (const module of Object.values(modules)) {
    const value = module[name];
    if (typeof value === "function") return value as T;
  }
  return null;
}

export interface ChatViewProps {
  chat: Chat;
}

export interface DialogProps {
  onClose: () => void;
}

export const ChatView = provided<ComponentType<ChatViewProps>>("ChatView");
export const OverlayHost = provided<ComponentType>("OverlayHost");
export const CallBar = provided<ComponentType>("CallBar");
export const IncomingCallOverlay = provided<ComponentType>("IncomingCallOverlay");
export const UpdateBanner = provided<ComponentType>("UpdateBanner");
export const UpdateChecker = provided<ComponentType>("UpdateChecker");
export const SettingsDialog = provided<ComponentType<DialogProps>>("SettingsDialog");
export const NewChatDialog = provided<ComponentType<DialogProps>>("NewChatDialog");
export const openChatMenu = provided<(event: MouseEvent, chat: Chat) => void>("openChatMenu");
