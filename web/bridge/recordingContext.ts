// Test support: a 2D context stand-in that records what is drawn, with the state each step used.
import type { BadgeContext } from "./badgePainter";

export type DrawStep =
  | { op: "clearRect"; args: number[] }
  | { op: "drawImage"; image: CanvasImageSource; args: number[] }
  | { op: "arc"; args: number[]; counterclockwise: boolean }
  | { op: "fill"; fillStyle: string }
  | {
      op: "fillText";
      text: string;
      x: number;
      y: number;
      fillStyle: string;
      font: string;
      textAlign: string;
      textBaseline: string;
    };

export class RecordingContext implements BadgeContext {
  fillStyle: string | CanvasGradient | CanvasPattern = "#000";
  font = "10px sans-serif";
  textAlign: CanvasTextAlign = "start";
  textBaseline: CanvasTextBaseline = "alphabetic";
  readonly steps: DrawStep[] = [];

  clearRect(...args: number[]): void {
    this.steps.push({ op: "clearRect", args });
  }
  drawImage(image: CanvasImageSource, ...args: number[]): void {
    this.steps.push({ op: "drawImage", image, args });
  }
  beginPath(): void {}
  arc(x: number, y: number, radius: number, startAngle: number, endAngle: number, counterclockwise?: boolean): void {
    this.steps.push({
      op: "arc",
      args: [x, y, radius, startAngle, endAngle],
      counterclockwise: counterclockwise ?? false,
    });
  }
  fill(): void {
    this.steps.push({ op: "fill", fillStyle: styleName(this.fillStyle) });
  }
  fillText(text: string, x: number, y: number): void {
    this.steps.push({
      op: "fillText",
      text,
      x,
      y,
      fillStyle: styleName(this.fillStyle),
      font: this.font,
      textAlign: this.textAlign,
      textBaseline: this.textBaseline,
    });
  }
}

/** A colour as drawn; the badge never fills with gradients or patterns. */
function styleName(style: string | CanvasGradient | CanvasPattern): string {
  return typeof style === "string" ? style : "[pattern]";
}
