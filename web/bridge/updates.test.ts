import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, loadBridge, removeFakeHost } from "./fakeHost";

afterEach(removeFakeHost);

const update = { version: "0.24.0", currentVersion: "0.23.0", date: "2025-01-02", body: "исправления", rid: 7 };

describe("updates inside the host", () => {
  it("sends nothing to install without a preceding successful check", async () => {
    const host = installFakeHost();
    const bridge = await loadBridge();
    await bridge.installUpdate();
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it("installs the update the last check found, then restarts", async () => {
    const host = installFakeHost({ "plugin:updater|check": () => update });
    const bridge = await loadBridge();

    await expect(bridge.checkForUpdate()).resolves.toBe("0.24.0");
    await bridge.installUpdate();

    expect(host.invoke.mock.calls).toEqual([
      ["plugin:updater|check", { timeout: 30000 }],
      ["plugin:updater|download_and_install", { rid: 7, onEvent: { __vyntraChannel: 1 } }],
      ["plugin:process|restart", {}],
    ]);
  });

  it("forgets the found update when a later check finds none", async () => {
    let answer: unknown = update;
    const host = installFakeHost({ "plugin:updater|check": () => answer });
    const bridge = await loadBridge();
    await bridge.checkForUpdate();
    answer = null;
    await expect(bridge.checkForUpdate()).resolves.toBeNull();
    await bridge.installUpdate();
    expect(host.commands()).toEqual(["plugin:updater|check", "plugin:updater|check"]);
  });

  it("keeps the found update through a failed quiet check and warns", async () => {
    let fail = false;
    const host = installFakeHost({
      "plugin:updater|check": () => (fail ? Promise.reject("feed unreachable") : update),
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const bridge = await loadBridge();
    await bridge.checkForUpdate();
    fail = true;

    await expect(bridge.checkForUpdate()).rejects.toBe("feed unreachable");
    await expect(bridge.checkForUpdateQuiet()).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith("update check failed", "feed unreachable");

    await bridge.installUpdate();
    expect(host.commands().slice(-2)).toEqual(["plugin:updater|download_and_install", "plugin:process|restart"]);
  });

  it("does not restart when the install fails", async () => {
    const host = installFakeHost({
      "plugin:updater|check": () => update,
      "plugin:updater|download_and_install": () => Promise.reject("signature mismatch"),
    });
    const bridge = await loadBridge();
    await bridge.checkForUpdate();
    await expect(bridge.installUpdate()).rejects.toBe("signature mismatch");
    expect(host.commands()).not.toContain("plugin:process|restart");
  });
});
