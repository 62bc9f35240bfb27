// What picture preparation asks of a decoder and encoder: the platform's canvas, or a stand-in.

/** A decoded picture; `close` releases its memory. */
export interface Bitmap {
  readonly width: number;
  readonly height: number;
  close(): void;
}

/** A picture drawn at its new size, ready to encode. */
export interface Surface {
  /** Resolves null when the platform produced nothing. */
  encode(type: string, quality: number): Promise<Blob | null>;
}

export interface ImageCodec {
  /** Rejects when the bytes do not decode. */
  decode(file: Blob): Promise<Bitmap>;
  /** Draws the bitmap scaled to width × height; throws when there is nothing to draw on. */
  draw(bitmap: Bitmap, width: number, height: number): Surface;
}
