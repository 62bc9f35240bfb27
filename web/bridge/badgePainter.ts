// Paints the unread badge images. Self-contained on purpose (no imports): it only needs a 2D context.

export type BadgeContext = Pick<
  CanvasRenderingContext2D,
  | "fillStyle"
  | "font"
  | "textAlign"
  | "textBaseline"
  | "beginPath"
  | "arc"
  | "fill"
  | "fillText"
  | "drawImage"
  | "clearRect"
>;

export const BADGE_IMAGE_SIZE = 32;
export const BADGE_COLOR = "#d9343a";
export const BADGE_TEXT_COLOR = "#fff";

/** Where the badge sits on each image: a square of side `side` with its top-left corner at (x, y). */
export const TRAY_BADGE = { x: 12, y: 12, side: 20 } as const;
export const OVERLAY_BADGE = { x: 0, y: 0, side: 32 } as const;

export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export function badgeFontSize(side: number, text: string): number {
  const factor = text.length <= 1 ? 0.68 : text.length === 2 ? 0.55 : 0.42;
  return Math.round(side * factor);
}

export function badgeFont(side: number, text: string): string {
  return `bold ${badgeFontSize(side, text)}px "Segoe UI", sans-serif`;
}

export function paintBadge(ctx: BadgeContext, x: number, y: number, side: number, text: string): void {
  const half = side / 2;
  ctx.fillStyle = BADGE_COLOR;
  ctx.beginPath();
  ctx.arc(x + half, y + half, half, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = BADGE_TEXT_COLOR;
  ctx.font = badgeFont(side, text);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(text, x + half, y + half + 0.04 * side);
}

/** The tray icon: the product logo over the whole image, the badge in the lower right corner. */
export function paintTrayImage(ctx: BadgeContext, base: CanvasImageSource, count: number): void {
  ctx.clearRect(0, 0, BADGE_IMAGE_SIZE, BADGE_IMAGE_SIZE);
  ctx.drawImage(base, 0, 0, BADGE_IMAGE_SIZE, BADGE_IMAGE_SIZE);
  paintBadge(ctx, TRAY_BADGE.x, TRAY_BADGE.y, TRAY_BADGE.side, badgeText(count));
}

/** The taskbar overlay: the badge alone, filling the image. */
export function paintOverlayImage(ctx: BadgeContext, count: number): void {
  ctx.clearRect(0, 0, BADGE_IMAGE_SIZE, BADGE_IMAGE_SIZE);
  paintBadge(ctx, OVERLAY_BADGE.x, OVERLAY_BADGE.y, OVERLAY_BADGE.side, badgeText(count));
}
