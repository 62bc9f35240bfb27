import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../service/api";
import type { FileId, FileKind } from "../../service/types";
import { FileCache } from "./fileCache";
import { deferred } from "../../../testkit/async";

function setup() {
  const requests: { id: FileId; kind: FileKind; answer: ReturnType<typeof deferred<Blob>> }[] = [];
  const bridge = {
    copyImageToClipboard: vi.fn(async (_blob: Blob) => {}),
    saveBlobAs: vi.fn(async (_blob: Blob, _name: string) => true),
  };
  let urls = 0;
  const cache = new FileCache({
    fetchFile: (id, kind) => {
      const answer = deferred<Blob>();
      requests.push({ id, kind, answer });
      return answer.promise;
    },
    bridge,
    createObjectUrl: () => `blob:test/${++urls}`,
  });
  return { cache, requests, bridge };
}

describe("FileCache", () => {
  it("makes one request for views asking at the same time, and shares the object URL", async () => {
    const { cache, requests } = setup();
    const first = cache.avatarUrl("a1");
    const second = cache.avatarUrl("a1");
    expect(requests.map((r) => `${r.kind}/${r.id}`)).toEqual(["avatars/a1"]);
    requests[0].answer.resolve(new Blob(["x"]));
    expect(await first).toBe(await second);
    expect(await cache.avatarUrl("a1")).toBe(await first);
    expect(requests).toHaveLength(1);
  });

  it("keeps message files and avatars of the same id apart", () => {
    const { cache, requests } = setup();
    void cache.fileUrl("same");
    void cache.avatarUrl("same");
    expect(requests.map((r) => r.kind)).toEqual(["files", "avatars"]);
  });

  it("hands a failure to every waiting caller and asks again on the next call", async () => {
    const { cache, requests } = setup();
    const a = cache.cachedFile("files", "f1");
    const b = cache.cachedFile("files", "f1");
    requests[0].answer.reject(new ApiError(0, "network"));
    await expect(a).rejects.toMatchObject({ code: "network" });
    await expect(b).rejects.toMatchObject({ code: "network" });

    const retry = cache.cachedFile("files", "f1");
    expect(requests).toHaveLength(2);
    const blob = new Blob(["ok"]);
    requests[1].answer.resolve(blob);
    expect((await retry).blob).toBe(blob);
  });

  it("copies and saves from the cache, offering the name vyntra-<id> without extension", async () => {
    const { cache, requests, bridge } = setup();
    const shown = cache.fileUrl("f9");
    const blob = new Blob(["img"], { type: "image/webp" });
    requests[0].answer.resolve(blob);
    await shown;

    await cache.copyImageFile("f9");
    expect(await cache.saveImageFile("f9")).toBe(true);
    expect(requests).toHaveLength(1);
    expect(bridge.copyImageToClipboard).toHaveBeenCalledWith(blob);
    expect(bridge.saveBlobAs).toHaveBeenCalledWith(blob, "vyntra-f9");

    bridge.saveBlobAs.mockResolvedValueOnce(false);
    expect(await cache.saveImageFile("f9")).toBe(false);
  });
});
