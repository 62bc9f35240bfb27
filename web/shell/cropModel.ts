// The avatar crop view: where the picture lies under the 280 px stage and which part of it is saved.

export const STAGE_SIZE = 280;
export const AVATAR_SIZE = 256;
export const AVATAR_QUALITY = 0.9;
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 5;
export const ZOOM_STEP = 0.01;
export const WHEEL_FACTOR = 1.1;
/** The largest GIF set as an avatar as it is (2 MiB; exactly that much is accepted). */
export const GIF_AVATAR_LIMIT = 2_097_152;
export const AVATAR_TYPES = "image/png,image/jpeg,image/webp,image/gif";

export interface ImageSize {
  width: number;
  height: number;
}

/** `x` and `y` are the picture's offset in stage pixels; never positive. */
export interface CropView {
  zoom: number;
  x: number;
  y: number;
}

export interface SourceRect {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
}

/** The scale at which the picture's shorter side fills the stage. */
export function baseScale(image: ImageSize): number {
  return STAGE_SIZE / Math.min(image.width, image.height);
}

export function viewScale(image: ImageSize, view: CropView): number {
  return baseScale(image) * view.zoom;
}

/** Keeps the picture covering the whole stage. */
export function clampView(image: ImageSize, view: CropView): CropView {
  const scale = viewScale(image, view);
  return {
    zoom: view.zoom,
    x: Math.min(0, Math.max(STAGE_SIZE - image.width * scale, view.x)),
    y: Math.min(0, Math.max(STAGE_SIZE - image.height * scale, view.y)),
  };
}

/** Zoom 1 with the picture centred. */
export function initialView(image: ImageSize): CropView {
  const base = baseScale(image);
  return {
    zoom: 1,
    x: (STAGE_SIZE - image.width * base) / 2,
    y: (STAGE_SIZE - image.height * base) / 2,
  };
}

/** Zooms to `zoom` (limited to 1..5) keeping the stage centre on the same point of the picture. */
export function zoomTo(image: ImageSize, view: CropView, zoom: number): CropView {
  const z = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
  const ratio = z / view.zoom;
  const centre = STAGE_SIZE / 2;
  return clampView(image, {
    zoom: z,
    x: centre - (centre - view.x) * ratio,
    y: centre - (centre - view.y) * ratio,
  });
}

/** One wheel step: up (negative delta) zooms in by 1.1, anything else zooms out. */
export function wheelZoom(image: ImageSize, view: CropView, deltaY: number): CropView {
  return zoomTo(image, view, deltaY < 0 ? view.zoom * WHEEL_FACTOR : view.zoom / WHEEL_FACTOR);
}

/** The view while dragging: the offset at the press plus the pointer's travel. */
export function dragView(image: ImageSize, start: CropView, dx: number, dy: number): CropView {
  return clampView(image, { zoom: start.zoom, x: start.x + dx, y: start.y + dy });
}

/** The part of the picture under the stage, in the picture's own pixels. */
export function sourceRect(image: ImageSize, view: CropView): SourceRect {
  const scale = viewScale(image, view);
  return { sx: -view.x / scale, sy: -view.y / scale, sw: STAGE_SIZE / scale, sh: STAGE_SIZE / scale };
}

export type AvatarPick = { kind: "too-big" } | { kind: "as-is" } | { kind: "crop" };

/** What happens to a picked file: a GIF is set whole (up to the limit), anything else is cropped. */
export function avatarPick(file: { type: string; size: number }): AvatarPick {
  if (file.type !== "image/gif") return { kind: "crop" };
  return file.size > GIF_AVATAR_LIMIT ? { kind: "too-big" } : { kind: "as-is" };
}

export const GIF_TOO_BIG_TEXT = "GIF для аватара — не больше 2 МБ";
export const AVATAR_SAVED_TEXT = "Аватар обновлён";
export const AVATAR_REMOVED_TEXT = "Аватар убран";
export const OPEN_FAILED_TEXT = "Не получилось открыть картинку";
export const SAVE_FAILED_TEXT = "Не получилось сохранить аватар";
