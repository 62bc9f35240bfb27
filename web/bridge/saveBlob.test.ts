import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, loadBridge, removeFakeHost } from "./fakeHost";

afterEach(() => {
  removeFakeHost();
  vi.useRealTimers();
});

const picture = () => new Blob([new Uint8Array([1, 2, 3, 250])], { type: "image/png" });

describe("saveBlobAs inside the host", () => {
  it.each([
    ["кот.jpeg", "jpeg"],
    ["archive.tar.gz", "gz"],
    ["vyntra-3f9a", "png"],
    ["no-extension.", "png"],
  ])("offers %j one filter with the extension %j", async (fileName, extension) => {
    const host = installFakeHost({ "plugin:dialog|save": () => null });
    const bridge = await loadBridge();
    await bridge.saveBlobAs(picture(), fileName);
    expect(host.invoke).toHaveBeenCalledWith("plugin:dialog|save", {
      options: { defaultPath: fileName, filters: [{ name: "Картинка", extensions: [extension] }] },
    });
  });

  it("writes the bytes to the chosen path and reports true", async () => {
    const path = "/home/аня/Картинки/кот & пёс #1.png";
    const host = installFakeHost({ "plugin:dialog|save": () => path });
    const bridge = await loadBridge();

    await expect(bridge.saveBlobAs(picture(), "vyntra-3f9a")).resolves.toBe(true);

    expect(host.commands()).toEqual(["plugin:dialog|save", "plugin:fs|write_file"]);
    const [, body, options] = host.invoke.mock.calls[1];
    expect(body).toBeInstanceOf(Uint8Array);
    expect(Array.from(body as Uint8Array)).toEqual([1, 2, 3, 250]);
    expect(options).toEqual({ headers: { path: encodeURIComponent(path) } });
  });

  it("reports false and writes nothing when the dialog is cancelled", async () => {
    const host = installFakeHost({ "plugin:dialog|save": () => null });
    const bridge = await loadBridge();
    await expect(bridge.saveBlobAs(picture(), "a.png")).resolves.toBe(false);
    expect(host.commands()).toEqual(["plugin:dialog|save"]);
  });

  it("rejects when the write fails", async () => {
    installFakeHost({
      "plugin:dialog|save": () => "/root/x.png",
      "plugin:fs|write_file": () => Promise.reject("permission denied"),
    });
    const bridge = await loadBridge();
    await expect(bridge.saveBlobAs(picture(), "x.png")).rejects.toBe("permission denied");
  });
});

describe("saveBlobAs in a browser", () => {
  it("clicks a download link and releases its address 10 s later", async () => {
    vi.useFakeTimers();
    const bridge = await loadBridge();
    const create = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:vyntra/1");
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    const blob = picture();

    await expect(bridge.saveBlobAs(blob, "кот.png")).resolves.toBe(true);

    expect(create).toHaveBeenCalledWith(blob);
    expect(clicked).toHaveLength(1);
    expect(clicked[0].href).toBe("blob:vyntra/1");
    expect(clicked[0].download).toBe("кот.png");
    vi.advanceTimersByTime(9_999);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith("blob:vyntra/1");
  });
});
