import { HostCommand } from "./commands";
import { invoke } from "./ipc";

/** The query of an image viewer window's page. */
export interface ViewerParams {
  /** The image's file id; its presence makes the page a viewer. */
  viewer: string;
  /** The sender's display name. */
  who: string;
  /** The message's creation time in milliseconds since the epoch. */
  when: number;
  /** The caption, "" when there is none. */
  caption: string;
}

export interface ViewerImage {
  file: string;
  who: string;
  when: number;
  caption?: string | null;
}

export const VIEWER_TITLE = "Vyntra — просмотр";
export const VIEWER_LABEL_PREFIX = "viewer-";

export function viewerQuery(image: ViewerImage): string {
  return new URLSearchParams([
    ["viewer", image.file],
    ["who", image.who],
    ["when", String(image.when)],
    ["caption", image.caption ?? ""],
  ]).toString();
}

/** Reads the viewer parameters of a page address query, or null when the page is no viewer. */
export function parseViewerParams(search: string): ViewerParams | null {
  const query = new URLSearchParams(search);
  const viewer = query.get("viewer");
  if (viewer === null) return null;
  const when = Number(query.get("when"));
  return {
    viewer,
    who: query.get("who") ?? "",
    when: Number.isFinite(when) ? when : 0,
    caption: query.get("caption") ?? "",
  };
}

export function isViewerPage(search: string = window.location.search): boolean {
  return new URLSearchParams(search).has("viewer");
}

interface Monitor {
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function asMonitor(answer: unknown): Monitor | null {
  if (answer === null || typeof answer !== "object") return null;
  const { position, size, scaleFactor } = answer as Record<string, unknown>;
  if (position === null || typeof position !== "object" || size === null || typeof size !== "object") return null;
  const { x, y } = position as Record<string, unknown>;
  const { width, height } = size as Record<string, unknown>;
  if (![x, y, width, height].every(isFiniteNumber)) return null;
  return {
    position: { x: x as number, y: y as number },
    size: { width: width as number, height: height as number },
    // A missing or nonsensical factor is taken as an unscaled monitor rather than a division by zero.
    scaleFactor: isFiniteNumber(scaleFactor) && scaleFactor > 0 ? scaleFactor : 1,
  };
}

export type ViewerGeometry = { x: number; y: number; width: number; height: number } | { maximized: true };

/** Covers the whole monitor (taskbar included) in logical pixels, or opens maximized without one. */
export function viewerGeometry(monitor: unknown): ViewerGeometry {
  const m = asMonitor(monitor);
  if (m === null) return { maximized: true };
  return {
    x: m.position.x / m.scaleFactor,
    y: m.position.y / m.scaleFactor,
    width: m.size.width / m.scaleFactor,
    height: m.size.height / m.scaleFactor,
  };
}

/**
 * Opens an image in a viewer window of its own. Resolves once the request is sent; rejects when
 * the monitor query fails or there is no host, so that the caller can fall back to the in-app overlay.
 */
export async function openImageWindow(image: ViewerImage): Promise<void> {
  const monitor = await invoke(HostCommand.windowCurrentMonitor, {});
  const options = {
    label: VIEWER_LABEL_PREFIX + String(Date.now()),
    url: "index.html?" + viewerQuery(image),
    title: VIEWER_TITLE,
    ...viewerGeometry(monitor),
    decorations: false,
    transparent: true,
    shadow: false,
    alwaysOnTop: true,
    skipTaskbar: true,
    resizable: false,
    focus: true,
  };
  invoke(HostCommand.webviewCreateWindow, { options }).catch((error: unknown) => console.warn(error));
}
