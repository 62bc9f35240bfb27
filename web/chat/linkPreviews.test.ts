import { describe, expect, it, vi } from "vitest";
import { linkPattern } from "./kit/textTokens";
import { firstLink, linkPreviewCache, previewImageOf, previewOf } from "./linkPreviews";

describe("link previews", () => {
  it("takes the first link of a text only", () => {
    expect(firstLink("см. https://a.example/x, и http://b.example/y", linkPattern)).toBe("https://a.example/x");
    expect(firstLink("ftp://a.example и javascript:alert(1)", linkPattern)).toBeNull();
  });

  it("asks once per address for the life of the page, failures included", async () => {
    const api = {
      linkPreview: vi.fn(async (url: string) => {
        if (url.includes("broken")) throw new Error("502");
        return { title: "T " + url };
      }),
      linkPreviewImage: vi.fn(async () => {
        throw new Error("502");
      }),
    };
    const [a, b, c] = await Promise.all([
      previewOf("https://one.example/", api),
      previewOf("https://one.example/", api),
      previewOf("https://broken.example/", api),
    ]);
    expect(a).toEqual({ title: "T https://one.example/" });
    expect(b).toBe(a);
    expect(c).toBeNull();
    expect(await previewOf("https://broken.example/", api)).toBeNull();
    expect(api.linkPreview).toHaveBeenCalledTimes(2);
    expect(linkPreviewCache.size).toBe(2);

    expect(await previewImageOf("https://one.example/", api)).toBeNull();
    expect(await previewImageOf("https://one.example/", api)).toBeNull();
    expect(api.linkPreviewImage).toHaveBeenCalledTimes(1);
  });
});
