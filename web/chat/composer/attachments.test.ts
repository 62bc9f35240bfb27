import { describe, expect, it, vi } from "vitest";
import { ImagePrepError, type PreparedImage } from "../../state/files/images";
import { addFiles, IMAGE_ADD_FAILED, StagedAttachments } from "./attachments";

const png = (name: string) => new File(["x"], name, { type: "image/png" });
const doc = (name: string) => new File(["x"], name, { type: "application/pdf" });

function prepared(file: File): PreparedImage {
  return { blob: file, filename: "image.png", url: "blob:" + file.name, w: 1, h: 1 };
}

function setup(prepare: (file: File) => Promise<PreparedImage> = async (f) => prepared(f)) {
  const released: string[] = [];
  const staged = new StagedAttachments((url) => released.push(url));
  const errors: string[] = [];
  const deps = { prepare: vi.fn(prepare), showError: (t: string) => errors.push(t) };
  return { staged, released, errors, deps, names: () => staged.get().files.map((f) => f.name) };
}

describe("taking in files", () => {
  it("looks at the first 20 files of one addition only", async () => {
    const t = setup();
    const files = [...Array.from({ length: 20 }, (_, i) => doc("f" + i)), png("late.png")];
    await addFiles(t.staged, files, t.deps);
    expect(t.names()).toHaveLength(20);
    expect(t.deps.prepare).not.toHaveBeenCalled();
  });

  it("stages ten of twelve pictures and drops the others, releasing their URLs", async () => {
    const t = setup();
    await addFiles(
      t.staged,
      Array.from({ length: 12 }, (_, i) => png(i + ".png")),
      t.deps,
    );
    expect(t.staged.get().images.map((i) => i.url)).toEqual(Array.from({ length: 10 }, (_, i) => `blob:${i}.png`));
    expect(t.staged.get().files).toEqual([]);
    expect(t.released).toEqual(["blob:10.png", "blob:11.png"]);
  });

  it("stages SVG and refused pictures as files, reports other failures and goes on", async () => {
    const t = setup(async (f) => {
      if (f.name === "huge.png") throw new ImagePrepError("too_large");
      if (f.name === "broken.png") throw new Error("no canvas");
      return prepared(f);
    });
    const svg = new File(["<svg/>"], "logo.svg", { type: "image/svg+xml" });
    await addFiles(t.staged, [svg, png("huge.png"), png("broken.png"), png("ok.png"), doc("a.pdf")], t.deps);
    expect(t.names()).toEqual(["logo.svg", "huge.png", "a.pdf"]);
    expect(t.staged.get().images.map((i) => i.url)).toEqual(["blob:ok.png"]);
    expect(t.errors).toEqual([IMAGE_ADD_FAILED]);
    expect(t.deps.prepare.mock.calls.map(([f]) => f.name)).toEqual(["huge.png", "broken.png", "ok.png"]);
  });

  it("keeps the limits when additions run side by side", async () => {
    const t = setup(async (f) => {
      await Promise.resolve();
      return prepared(f);
    });
    await Promise.all([
      addFiles(
        t.staged,
        Array.from({ length: 8 }, (_, i) => png("a" + i)),
        t.deps,
      ),
      addFiles(
        t.staged,
        Array.from({ length: 8 }, (_, i) => png("b" + i)),
        t.deps,
      ),
      addFiles(
        t.staged,
        Array.from({ length: 15 }, (_, i) => doc("c" + i)),
        t.deps,
      ),
      addFiles(
        t.staged,
        Array.from({ length: 15 }, (_, i) => doc("d" + i)),
        t.deps,
      ),
    ]);
    expect(t.staged.get().images).toHaveLength(10);
    expect(t.released).toHaveLength(6);
    expect(t.names()).toHaveLength(20);
  });

  it("stages nothing more from an addition begun before the lists were thrown away", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const t = setup(async (f) => {
      await gate;
      return prepared(f);
    });
    const running = addFiles(t.staged, [png("old.png"), doc("old.pdf")], t.deps);
    t.staged.discard();
    release();
    await running;
    expect(t.staged.isEmpty).toBe(true);
    expect(t.released).toEqual(["blob:old.png"]);
  });
});

describe("staged lists", () => {
  it("release a removed picture's URL but not those handed over", async () => {
    const t = setup();
    await addFiles(t.staged, [png("a.png"), png("b.png"), doc("c.pdf")], t.deps);
    t.staged.removeImage(0);
    t.staged.removeFile(0);
    expect(t.released).toEqual(["blob:a.png"]);
    const taken = t.staged.take();
    expect(taken.images.map((i) => i.url)).toEqual(["blob:b.png"]);
    expect(t.staged.isEmpty).toBe(true);
    expect(t.released).toEqual(["blob:a.png"]);
  });

  it("release every picture's URL when thrown away", async () => {
    const t = setup();
    await addFiles(t.staged, [png("a.png"), png("b.png")], t.deps);
    t.staged.discard();
    expect(t.released).toEqual(["blob:a.png", "blob:b.png"]);
  });
});
