import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, loadBridge, removeFakeHost } from "./fakeHost";

afterEach(() => {
  removeFakeHost();
  vi.useRealTimers();
});

const image = { file: "f-42", who: "Аня & Co", when: 1_700_000_000_123, caption: "кот на 100%" };
const expectedUrl =
  "index.html?viewer=f-42&who=%D0%90%D0%BD%D1%8F+%26+Co&when=1700000000123&caption=%D0%BA%D0%BE%D1%82+%D0%BD%D0%B0+100%25";
const fixedOptions = {
  title: "Vyntra — просмотр",
  decorations: false,
  transparent: true,
  shadow: false,
  alwaysOnTop: true,
  skipTaskbar: true,
  resizable: false,
  focus: true,
};

async function openWith(monitor: unknown) {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_700_000_500_000);
  const host = installFakeHost({ "plugin:window|current_monitor": () => monitor });
  const bridge = await loadBridge();
  await bridge.openImageWindow(image);
  expect(host.commands()).toEqual(["plugin:window|current_monitor", "plugin:webview|create_webview_window"]);
  expect(host.invoke.mock.calls[0][1]).toEqual({});
  return host.invoke.mock.calls[1][1];
}

describe("openImageWindow", () => {
  it("covers a monitor of scale factor 1.5 in logical pixels", async () => {
    const payload = await openWith({
      name: "HDMI-1",
      position: { x: 2880, y: -360 },
      size: { width: 3840, height: 2160 },
      scaleFactor: 1.5,
    });
    expect(payload).toEqual({
      options: {
        label: "viewer-1700000500000",
        url: expectedUrl,
        x: 1920,
        y: -240,
        width: 2560,
        height: 1440,
        ...fixedOptions,
      },
    });
  });

  it("opens maximized without a current monitor", async () => {
    const payload = await openWith(null);
    expect(payload).toEqual({
      options: { label: "viewer-1700000500000", url: expectedUrl, maximized: true, ...fixedOptions },
    });
  });

  it("writes an absent caption as an empty parameter and reads the query back", async () => {
    const bridge = await loadBridge();
    expect(bridge.viewerQuery({ file: "a", who: "b", when: 5, caption: null })).toBe("viewer=a&who=b&when=5&caption=");
    expect(bridge.parseViewerParams("?" + expectedUrl.split("?")[1])).toEqual({
      viewer: "f-42",
      who: "Аня & Co",
      when: 1_700_000_000_123,
      caption: "кот на 100%",
    });
  });

  it("resolves without waiting for the window to exist", async () => {
    installFakeHost({
      "plugin:window|current_monitor": () => null,
      "plugin:webview|create_webview_window": () => new Promise(() => {}),
    });
    const bridge = await loadBridge();
    await expect(bridge.openImageWindow(image)).resolves.toBeUndefined();
  });

  it("rejects and creates nothing when the monitor query fails", async () => {
    const host = installFakeHost({ "plugin:window|current_monitor": () => Promise.reject("no window") });
    const bridge = await loadBridge();
    await expect(bridge.openImageWindow(image)).rejects.toBe("no window");
    expect(host.commands()).toEqual(["plugin:window|current_monitor"]);
  });
});
