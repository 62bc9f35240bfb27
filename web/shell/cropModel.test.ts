import { describe, expect, it } from "vitest";
import {
  GIF_AVATAR_LIMIT,
  STAGE_SIZE,
  avatarPick,
  clampView,
  dragView,
  initialView,
  sourceRect,
  viewScale,
  wheelZoom,
  zoomTo,
  type CropView,
  type ImageSize,
} from "./cropModel";

const wide: ImageSize = { width: 1000, height: 500 };
const tall: ImageSize = { width: 400, height: 1200 };
const square: ImageSize = { width: 300, height: 300 };

/** The point of the picture (in its own pixels) that lies under the stage centre. */
function centrePoint(image: ImageSize, view: CropView): { px: number; py: number } {
  const scale = viewScale(image, view);
  return { px: (STAGE_SIZE / 2 - view.x) / scale, py: (STAGE_SIZE / 2 - view.y) / scale };
}

describe("crop geometry", () => {
  it.each([
    ["1000×500", wide, { zoom: 1, x: -140, y: 0 }],
    ["400×1200", tall, { zoom: 1, x: 0, y: -280 }],
    ["300×300", square, { zoom: 1, x: 0, y: 0 }],
  ])("a %s picture opens centred at zoom 1 with its shorter side filling the stage", (_, image, expected) => {
    const view = initialView(image);
    expect(view.zoom).toBe(expected.zoom);
    expect(view.x).toBeCloseTo(expected.x);
    expect(view.y).toBeCloseTo(expected.y);
    expect(Math.min(image.width, image.height) * viewScale(image, view)).toBeCloseTo(STAGE_SIZE);
  });

  it.each([
    ["far right stops at 0", 10_000, 0, { x: 0, y: 0 }],
    ["far left stops at -280", -10_000, 0, { x: -280, y: 0 }],
    ["a little right moves freely", 40, 0, { x: -100, y: 0 }],
    ["vertically the picture already fills the stage", 0, 50, { x: -140, y: 0 }],
    ["up as well", 0, -50, { x: -140, y: 0 }],
  ])("dragging a 1000×500 picture: %s", (_, dx, dy, expected) => {
    const view = dragView(wide, initialView(wide), dx, dy);
    expect(view.x).toBeCloseTo(expected.x);
    expect(view.y).toBeCloseTo(expected.y);
    expect(view.zoom).toBe(1);
  });

  it("dragging starts from the offset at the press, not from the last move", () => {
    const start = initialView(wide);
    dragView(wide, start, 100, 0);
    expect(dragView(wide, start, 30, 0).x).toBeCloseTo(-110);
  });

  it.each([
    ["1 → 2", wide, 1, 2],
    ["1 → 5", tall, 1, 5],
    ["2.5 → 1.3", square, 2.5, 1.3],
  ])("zooming %s keeps the stage centre on the same point of the picture", (_, image, from, to) => {
    const start = zoomTo(image, initialView(image), from);
    const before = centrePoint(image, start);
    const after = zoomTo(image, start, to);
    expect(after.zoom).toBe(to);
    expect(centrePoint(image, after).px).toBeCloseTo(before.px);
    expect(centrePoint(image, after).py).toBeCloseTo(before.py);
  });

  it("zooming out from a corner clamps the picture back over the whole stage", () => {
    const corner = dragView(square, zoomTo(square, initialView(square), 3), 10_000, 10_000);
    expect(corner).toMatchObject({ x: 0, y: 0 });
    const out = zoomTo(square, corner, 1);
    expect(out).toEqual({ zoom: 1, x: 0, y: 0 });
    const deep = dragView(square, zoomTo(square, initialView(square), 3), -10_000, -10_000);
    expect(deep.x).toBeCloseTo(STAGE_SIZE - 300 * viewScale(square, deep));
    const back = zoomTo(square, deep, 2);
    expect(back.x).toBeGreaterThanOrEqual(STAGE_SIZE - 300 * viewScale(square, back) - 1e-9);
    expect(back.x).toBeLessThanOrEqual(0);
  });

  it.each([
    ["below 1", 0.2, 1],
    ["above 5", 9, 5],
    ["inside", 3.3, 3.3],
  ])("a zoom %s is limited to 1..5", (_, asked, got) => {
    expect(zoomTo(wide, initialView(wide), asked).zoom).toBeCloseTo(got);
  });

  it("the wheel zooms in by 1.1 when turned up, out otherwise, and never leaves 1..5", () => {
    let view = initialView(wide);
    view = wheelZoom(wide, view, -100);
    expect(view.zoom).toBeCloseTo(1.1);
    view = wheelZoom(wide, view, 100);
    expect(view.zoom).toBeCloseTo(1);
    for (let i = 0; i < 5; i++) view = wheelZoom(wide, view, 3);
    expect(view.zoom).toBe(1);
    for (let i = 0; i < 40; i++) view = wheelZoom(wide, view, -1);
    expect(view.zoom).toBe(5);
    expect(wheelZoom(wide, view, 0).zoom).toBeCloseTo(5 / 1.1);
  });

  it("clamping leaves a view inside the bounds alone", () => {
    const view = { zoom: 2, x: -300, y: -100 };
    expect(clampView(wide, view)).toEqual(view);
  });

  it.each([
    ["centred 1000×500 at zoom 1", wide, initialView(wide), { sx: 250, sy: 0, sw: 500, sh: 500 }],
    [
      "300×300 at zoom 2, dragged to the corner",
      square,
      { zoom: 2, x: -280, y: -280 },
      { sx: 150, sy: 150, sw: 150, sh: 150 },
    ],
    ["400×1200 at zoom 1, top", tall, { zoom: 1, x: 0, y: 0 }, { sx: 0, sy: 0, sw: 400, sh: 400 }],
  ])("the saved square of a %s is the part under the stage", (_, image, view, expected) => {
    const rect = sourceRect(image, view);
    for (const key of ["sx", "sy", "sw", "sh"] as const) expect(rect[key]).toBeCloseTo(expected[key]);
  });
});

describe("picked avatar files", () => {
  it.each([
    ["a GIF of exactly 2 MiB is set as it is", "image/gif", GIF_AVATAR_LIMIT, "as-is"],
    ["a GIF one byte over is refused", "image/gif", GIF_AVATAR_LIMIT + 1, "too-big"],
    ["a small GIF is set as it is", "image/gif", 10, "as-is"],
    ["a large PNG is cropped", "image/png", GIF_AVATAR_LIMIT * 4, "crop"],
    ["a JPEG is cropped", "image/jpeg", 1000, "crop"],
    ["a WebP is cropped", "image/webp", 1000, "crop"],
  ])("%s", (_, type, size, kind) => {
    expect(avatarPick({ type, size }).kind).toBe(kind);
  });
});
