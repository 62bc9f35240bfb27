import QRCode from "qrcode";

// The phone-login code: the one-time link as a QR image, and the time it has left.

export const QR_OPTIONS = {
  type: "svg",
  margin: 2,
  errorCorrectionLevel: "M",
  color: { dark: "#0c2b1b", light: "#ffffff" },
} as const;

export const CODE_ERROR_TEXT = "Не удалось получить код. Проверь связь с сервером.";

/** The QR code of `text` as SVG markup. */
export function qrSvg(text: string): Promise<string> {
  return QRCode.toString(text, { ...QR_OPTIONS, color: { ...QR_OPTIONS.color } });
}

/** The SVG as an image address. */
export function svgDataUrl(svg: string): string {
  return "data:image/svg+xml;utf8," + encodeURIComponent(svg);
}

/** Milliseconds left until `expires`, never below 0. */
export function remainingMs(expires: number, now: number): number {
  return Math.max(0, expires - now);
}

/** M:SS, minutes unpadded. */
export function clockLeft(remaining: number): string {
  const minutes = Math.floor(remaining / 60_000);
  const seconds = Math.floor((remaining % 60_000) / 1000);
  return minutes + ":" + String(seconds).padStart(2, "0");
}

export function countdownText(remaining: number): string {
  return "Ещё " + clockLeft(remaining) + ". Никому не показывай: код входит в твой аккаунт.";
}
