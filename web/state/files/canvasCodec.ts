// The platform's picture decoder and canvas encoder.
import type { Bitmap, ImageCodec, Surface } from "./imageCodec";

export const canvasCodec: ImageCodec = {
  decode(file: Blob): Promise<Bitmap> {
    return createImageBitmap(file);
  },

  draw(bitmap: Bitmap, width: number, height: number): Surface {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (context === null) throw new Error("canvas without a 2d context");
    context.drawImage(bitmap, 0, 0, width, height);
    return {
      encode: (type, quality) => new Promise((resolve) => canvas.toBlob(resolve, type, quality)),
    };
  },
};
