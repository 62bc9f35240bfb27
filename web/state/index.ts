export { AppStore, appStore, createInitialState, isDnd } from "./store";
export { mergeById } from "./mergeById";
export { useAppStore } from "./useAppStore";
export type * from "./types";
export * from "./controller";
