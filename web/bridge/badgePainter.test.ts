import { describe, expect, it } from "vitest";
import { paintOverlayImage, paintTrayImage } from "./badgePainter";
import { RecordingContext } from "./recordingContext";

const base = { logo: true } as unknown as CanvasImageSource;
const font = (px: number) => `bold ${px}px "Segoe UI", sans-serif`;

describe("badge drawing", () => {
  it.each([
    // count, text, tray font px, overlay font px
    [1, "1", 14, 22],
    [9, "9", 14, 22],
    [10, "10", 11, 18],
    [99, "99", 11, 18],
    [100, "99+", 8, 13],
    [250, "99+", 8, 13],
  ])("count %i: %j at %i px on the tray and %i px on the overlay", (count, text, trayPx, overlayPx) => {
    const tray = new RecordingContext();
    paintTrayImage(tray, base, count);
    expect(tray.steps).toEqual([
      { op: "clearRect", args: [0, 0, 32, 32] },
      { op: "drawImage", image: base, args: [0, 0, 32, 32] },
      { op: "arc", args: [22, 22, 10, 0, Math.PI * 2], counterclockwise: false },
      { op: "fill", fillStyle: "#d9343a" },
      {
        op: "fillText",
        text,
        x: 22,
        y: 22.8,
        fillStyle: "#fff",
        font: font(trayPx),
        textAlign: "center",
        textBaseline: "middle",
      },
    ]);

    const overlay = new RecordingContext();
    paintOverlayImage(overlay, count);
    expect(overlay.steps).toEqual([
      { op: "clearRect", args: [0, 0, 32, 32] },
      { op: "arc", args: [16, 16, 16, 0, Math.PI * 2], counterclockwise: false },
      { op: "fill", fillStyle: "#d9343a" },
      {
        op: "fillText",
        text,
        x: 16,
        y: 17.28,
        fillStyle: "#fff",
        font: font(overlayPx),
        textAlign: "center",
        textBaseline: "middle",
      },
    ]);
  });
});
