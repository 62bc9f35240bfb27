import { readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { imageInfo } from "./imagesize";

export interface LinkPreviewFixture {
  site: string;
  title: string;
  description: string;
  image: { data: Buffer; mime: string } | null;
  /** A page whose preview request, or only its picture request, answers with a server failure. */
  fail?: "preview" | "image";
}

export interface GifFixture {
  id: string;
  title: string;
  data: Buffer;
  w: number;
  h: number;
}

export interface Fixtures {
  linkPreviews: Map<string, LinkPreviewFixture>;
  gifs: GifFixture[];
}

interface RawPreview {
  site?: string;
  title?: string;
  description?: string;
  image?: string;
  fail?: "preview" | "image";
}

interface RawGif {
  id: string;
  title: string;
  file: string;
  w: number;
  h: number;
}

function readImage(dir: string, name: string): { data: Buffer; mime: string } {
  const data = readFileSync(join(dir, basename(name)));
  const info = imageInfo(data);
  if (!info) throw new Error(`fixture ${name} is not an image`);
  return { data, mime: info.mime };
}

export function loadFixtures(dir: string): Fixtures {
  const rawPreviews = JSON.parse(readFileSync(join(dir, "link-previews.json"), "utf8")) as Record<string, RawPreview>;
  const linkPreviews = new Map<string, LinkPreviewFixture>();
  for (const [url, raw] of Object.entries(rawPreviews)) {
    linkPreviews.set(url, {
      site: raw.site ?? "",
      title: raw.title ?? "",
      description: raw.description ?? "",
      image: raw.image ? readImage(dir, raw.image) : null,
      ...(raw.fail === "preview" || raw.fail === "image" ? { fail: raw.fail } : {}),
    });
  }
  const rawGifs = JSON.parse(readFileSync(join(dir, "gifs.json"), "utf8")) as RawGif[];
  const gifs = rawGifs.map((g) => ({ id: g.id, title: g.title, w: g.w, h: g.h, data: readImage(dir, g.file).data }));
  return { linkPreviews, gifs };
}

/** Looks a page up as given and without or with a trailing slash. */
export function findPreview(fixtures: Fixtures, url: string): LinkPreviewFixture | undefined {
  return fixtures.linkPreviews.get(url) ?? fixtures.linkPreviews.get(url.endsWith("/") ? url.slice(0, -1) : `${url}/`);
}
