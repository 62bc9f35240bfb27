import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, loadBridge, removeFakeHost } from "./fakeHost";

afterEach(() => {
  removeFakeHost();
  vi.unstubAllGlobals();
});

type Bridge = Awaited<ReturnType<typeof loadBridge>>;

describe("inside the host", () => {
  const cases: Array<[string, (b: Bridge) => Promise<unknown>, Array<[string, unknown]>]> = [
    ["setWindowTitle", (b) => b.setWindowTitle("Vyntra (3)"), [["plugin:window|set_title", { value: "Vyntra (3)" }]]],
    [
      "requestAttention",
      (b) => b.requestAttention(),
      [["plugin:window|request_user_attention", { value: { type: "Informational" } }]],
    ],
    [
      "bringToFront",
      (b) => b.bringToFront(),
      [
        ["plugin:window|show", {}],
        ["plugin:window|unminimize", {}],
        ["plugin:window|set_focus", {}],
        ["plugin:window|request_user_attention", { value: { type: "Critical" } }],
      ],
    ],
    [
      "clipboardText write",
      (b) => b.clipboardText.write("привет"),
      [["plugin:clipboard-manager|write_text", { text: "привет" }]],
    ],
    ["clipboardText read", (b) => b.clipboardText.read(), [["plugin:clipboard-manager|read_text", {}]]],
    ["autostartSetting get", (b) => b.autostartSetting.get(), [["plugin:autostart|is_enabled", {}]]],
    ["autostartSetting set on", (b) => b.autostartSetting.set(true), [["plugin:autostart|enable", {}]]],
    ["autostartSetting set off", (b) => b.autostartSetting.set(false), [["plugin:autostart|disable", {}]]],
    [
      "openLink",
      async (b) => b.openLink("https://example.org/a?b=1"),
      [["plugin:opener|open_url", { url: "https://example.org/a?b=1" }]],
    ],
  ];

  it.each(cases)("%s sends its commands with their exact arguments", async (_name, call, expected) => {
    const host = installFakeHost();
    const bridge = await loadBridge();
    expect(bridge.isDesktop).toBe(true);
    await call(bridge);
    expect(host.invoke.mock.calls).toEqual(expected);
  });

  it("sets the document title before the host's title", async () => {
    let titleWhenSent = "";
    installFakeHost({ "plugin:window|set_title": () => (titleWhenSent = document.title) });
    const bridge = await loadBridge();
    await bridge.setWindowTitle("Vyntra — непрочитанных: 2");
    expect(titleWhenSent).toBe("Vyntra — непрочитанных: 2");
  });

  it("sends the image bytes as the raw body of copy_image", async () => {
    const host = installFakeHost();
    const bridge = await loadBridge();
    await bridge.copyImageToClipboard(new Blob([new Uint8Array([137, 80, 78, 71, 0, 255])], { type: "image/png" }));
    expect(host.invoke).toHaveBeenCalledTimes(1);
    const [command, payload] = host.invoke.mock.calls[0];
    expect(command).toBe("copy_image");
    expect(payload).toBeInstanceOf(Uint8Array);
    expect(Array.from(payload as Uint8Array)).toEqual([137, 80, 78, 71, 0, 255]);
  });

  it.each([
    [null, ""],
    ["скопировано", "скопировано"],
  ])("clipboard read answers %j as %j", async (answer, text) => {
    installFakeHost({ "plugin:clipboard-manager|read_text": () => answer });
    const bridge = await loadBridge();
    await expect(bridge.clipboardText.read()).resolves.toBe(text);
  });

  it.each([
    [true, true],
    [false, false],
    [null, false],
  ])("autostart answer %j reads as %j", async (answer, on) => {
    installFakeHost({ "plugin:autostart|is_enabled": () => answer });
    const bridge = await loadBridge();
    await expect(bridge.autostartSetting.get()).resolves.toBe(on);
  });

  it("rejects with the host's error text", async () => {
    const refusal = "Command plugin:window|set_title not allowed by ACL";
    installFakeHost({ "plugin:window|set_title": () => Promise.reject(refusal) });
    const bridge = await loadBridge();
    await expect(bridge.setWindowTitle("x")).rejects.toBe(refusal);
  });

  it("stops bringing to front at the first failure", async () => {
    const host = installFakeHost({ "plugin:window|unminimize": () => Promise.reject("no window") });
    const bridge = await loadBridge();
    await expect(bridge.bringToFront()).rejects.toBe("no window");
    expect(host.commands()).toEqual(["plugin:window|show", "plugin:window|unminimize"]);
  });

  it("does not wait for or report a failed link open", async () => {
    let settle: (value: unknown) => void = () => {};
    const host = installFakeHost({
      "plugin:opener|open_url": () => new Promise((_resolve, reject) => (settle = reject)),
    });
    const bridge = await loadBridge();
    expect(bridge.openLink("file:///etc/passwd")).toBeUndefined();
    expect(host.commands()).toEqual(["plugin:opener|open_url"]);
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => rejections.push(reason);
    process.on("unhandledRejection", onRejection);
    settle("not allowed");
    await new Promise((resolve) => setTimeout(resolve, 0));
    process.off("unhandledRejection", onRejection);
    expect(rejections).toEqual([]);
  });
});

describe("in a browser", () => {
  it("keeps to the page's own facilities and sends nothing", async () => {
    removeFakeHost();
    const bridge = await loadBridge();
    expect(bridge.isDesktop).toBe(false);
    const notification = vi.fn();
    vi.stubGlobal("Notification", notification);

    await bridge.setWindowTitle("Vyntra (1)");
    expect(document.title).toBe("Vyntra (1)");
    await expect(bridge.sendNotification("a", "b")).resolves.toBeUndefined();
    await expect(bridge.requestAttention()).resolves.toBeUndefined();
    await expect(bridge.bringToFront()).resolves.toBeUndefined();
    await expect(bridge.installUpdate()).resolves.toBeUndefined();
    await expect(bridge.checkForUpdate()).resolves.toBeNull();
    await expect(bridge.checkForUpdateQuiet()).resolves.toBeNull();
    await expect(bridge.autostartSetting.get()).resolves.toBe(false);
    await expect(bridge.autostartSetting.set(true)).resolves.toBeUndefined();
    expect(notification).not.toHaveBeenCalled();
  });

  it("uses the web clipboard", async () => {
    const bridge = await loadBridge();
    const clipboard = {
      readText: vi.fn(async () => "из буфера"),
      writeText: vi.fn(async () => {}),
      write: vi.fn(async () => {}),
    };
    vi.spyOn(navigator, "clipboard", "get").mockReturnValue(clipboard as unknown as Clipboard);
    class FakeClipboardItem {
      constructor(readonly items: Record<string, Blob>) {}
    }
    vi.stubGlobal("ClipboardItem", FakeClipboardItem);

    await expect(bridge.clipboardText.read()).resolves.toBe("из буфера");
    await bridge.clipboardText.write("в буфер");
    expect(clipboard.writeText).toHaveBeenCalledWith("в буфер");

    const image = new Blob([new Uint8Array([1, 2])], { type: "image/webp" });
    await bridge.copyImageToClipboard(image);
    const [items] = clipboard.write.mock.calls[0] as unknown as [FakeClipboardItem[]];
    expect(items).toHaveLength(1);
    expect(items[0].items).toEqual({ "image/webp": image });
  });

  it("opens links in a new browsing context without an opener", async () => {
    const bridge = await loadBridge();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    bridge.openLink("https://example.org/");
    expect(open).toHaveBeenCalledWith("https://example.org/", "_blank", "noopener");
  });

  it("cannot open a viewer window", async () => {
    const bridge = await loadBridge();
    await expect(bridge.openImageWindow({ file: "f", who: "w", when: 1, caption: "" })).rejects.toThrow(
      "desktop host bridge missing",
    );
  });
});
