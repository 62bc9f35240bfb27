// The composer's staged images and files, and how picked, pasted and dropped files are taken in.
import { ImagePrepError, type PreparedImage } from "../../state/files/images";

/** Only the first files of one pick, paste or drop are looked at. */
export const FILES_PER_ADDITION = 20;
export const MAX_STAGED_IMAGES = 10;
export const MAX_STAGED_FILES = 20;
/** How long the service keeps an attachment that is not kept without a limit. */
export const DEFAULT_LIFETIME_MS = 2_592_000_000;

export const IMAGE_ADD_FAILED = "Не получилось добавить картинку";

export interface Staged {
  images: PreparedImage[];
  files: File[];
}

const nothing: Staged = { images: [], files: [] };

/** Pictures other than SVG go through image preparation; everything else is a plain file. */
export function isPreparable(file: File): boolean {
  return file.type.startsWith("image/") && file.type !== "image/svg+xml";
}

/**
 * What is staged, as a small store the view subscribes to. Each append checks the lists as they are
 * at that moment, so additions that run side by side never go past the limits.
 */
export class StagedAttachments {
  private state: Staged = nothing;
  private readonly listeners = new Set<() => void>();
  /** Bumped whenever the staged lists are thrown away; additions begun earlier stage nothing more. */
  private era = 0;

  constructor(private readonly release: (url: string) => void = (url) => URL.revokeObjectURL(url)) {}

  readonly get = (): Staged => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get isEmpty(): boolean {
    return this.state.images.length === 0 && this.state.files.length === 0;
  }

  /** The current era, for an addition to check that its files still belong here. */
  get current(): number {
    return this.era;
  }

  /** Stages the image when there is room and the addition is current; otherwise releases its URL. */
  offerImage(image: PreparedImage, era: number = this.era): boolean {
    if (era !== this.era || this.state.images.length >= MAX_STAGED_IMAGES) {
      this.release(image.url);
      return false;
    }
    this.write({ ...this.state, images: [...this.state.images, image] });
    return true;
  }

  offerFile(file: File, era: number = this.era): boolean {
    if (era !== this.era || this.state.files.length >= MAX_STAGED_FILES) return false;
    this.write({ ...this.state, files: [...this.state.files, file] });
    return true;
  }

  removeImage(index: number): void {
    const image = this.state.images[index];
    if (!image) return;
    this.release(image.url);
    this.write({ ...this.state, images: this.state.images.filter((_, i) => i !== index) });
  }

  removeFile(index: number): void {
    if (!this.state.files[index]) return;
    this.write({ ...this.state, files: this.state.files.filter((_, i) => i !== index) });
  }

  /** Empties both lists for the upload queue, which owns the image URLs from now on. */
  take(): Staged {
    const taken = this.state;
    this.write(nothing);
    return taken;
  }

  /** Throws everything away (another chat, or the composer goes): image URLs are released. */
  discard(): void {
    this.era++;
    for (const image of this.state.images) this.release(image.url);
    this.write(nothing);
  }

  private write(next: Staged): void {
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}

export interface AddFilesDeps {
  prepare: (file: File) => Promise<PreparedImage>;
  /** Shows a text in the composer's error line. */
  showError: (text: string) => void;
}

/**
 * Takes in one pick, paste or drop: the first 20 files, one after the other, each to the end before
 * the next. A picture that preparation refuses goes as a plain file; any other failure to prepare a
 * picture is reported and the picture skipped. Files past the limits are dropped without a word.
 */
export async function addFiles(staged: StagedAttachments, files: readonly File[], deps: AddFilesDeps): Promise<void> {
  const era = staged.current;
  for (const file of files.slice(0, FILES_PER_ADDITION)) {
    if (staged.current !== era) return;
    if (isPreparable(file)) {
      let image: PreparedImage;
      try {
        image = await deps.prepare(file);
      } catch (error) {
        if (!(error instanceof ImagePrepError)) {
          if (staged.current === era) deps.showError(IMAGE_ADD_FAILED);
          continue;
        }
        staged.offerFile(file, era);
        continue;
      }
      staged.offerImage(image, era);
      continue;
    }
    staged.offerFile(file, era);
  }
}
