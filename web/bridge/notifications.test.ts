import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, loadBridge, removeFakeHost } from "./fakeHost";

class FakeNotification {
  static permission: NotificationPermission = "default";
  static requestPermission = vi.fn(async (): Promise<NotificationPermission> => "denied");
  static shown: Array<[string, unknown]> = [];
  constructor(title: string, options: unknown) {
    FakeNotification.shown.push([title, options]);
  }
}

beforeEach(() => {
  FakeNotification.permission = "default";
  FakeNotification.requestPermission.mockReset();
  FakeNotification.requestPermission.mockResolvedValue("denied");
  FakeNotification.shown = [];
  vi.stubGlobal("Notification", FakeNotification);
});

afterEach(() => {
  removeFakeHost();
  vi.unstubAllGlobals();
});

describe("sendNotification", () => {
  it.each([
    // page state, host answer, page request answer, shown
    ["default", true, "denied", true],
    ["default", null, "granted", true],
    ["default", false, "denied", false],
    ["granted", "unused", "denied", true],
    ["denied", "unused", "denied", false],
  ] as const)("page %s, host %j, request %s: shown %j", async (state, hostAnswer, requestAnswer, shown) => {
    FakeNotification.permission = state;
    FakeNotification.requestPermission.mockResolvedValue(requestAnswer);
    const host = installFakeHost({ "plugin:notification|is_permission_granted": () => hostAnswer });
    const bridge = await loadBridge();

    await bridge.sendNotification("Аня", "привет");

    expect(host.invoke).toHaveBeenCalledTimes(state === "default" ? 1 : 0);
    if (state === "default") expect(host.invoke).toHaveBeenCalledWith("plugin:notification|is_permission_granted", {});
    const hostGranted = state === "granted" || (state === "default" && hostAnswer === true);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(hostGranted ? 0 : 1);
    expect(FakeNotification.shown).toEqual(shown ? [["Аня", { title: "Аня", body: "привет" }]] : []);
  });

  it("asks once per run: a refusal stays a refusal", async () => {
    const host = installFakeHost({ "plugin:notification|is_permission_granted": () => false });
    const bridge = await loadBridge();

    await bridge.sendNotification("a", "1");
    FakeNotification.requestPermission.mockResolvedValue("granted");
    await bridge.sendNotification("b", "2");
    await bridge.sendNotification("c", "3");

    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    expect(FakeNotification.shown).toEqual([]);
  });

  it("asks once per run: a grant is kept", async () => {
    const host = installFakeHost({ "plugin:notification|is_permission_granted": () => true });
    const bridge = await loadBridge();
    await bridge.sendNotification("a", "1");
    await bridge.sendNotification("b", "2");
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(FakeNotification.shown.map(([title]) => title)).toEqual(["a", "b"]);
  });

  it("lets a notification sent during the first check make its own check", async () => {
    const answers: Array<(granted: boolean) => void> = [];
    const host = installFakeHost({
      "plugin:notification|is_permission_granted": () => new Promise<boolean>((resolve) => answers.push(resolve)),
    });
    const bridge = await loadBridge();
    const first = bridge.sendNotification("a", "1");
    const second = bridge.sendNotification("b", "2");
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[0](true);
    answers[1](true);
    await Promise.all([first, second]);
    expect(host.invoke).toHaveBeenCalledTimes(2);
    expect(FakeNotification.shown).toHaveLength(2);
  });

  it("leaves the permission unknown when the host check fails", async () => {
    let fail = true;
    installFakeHost({
      "plugin:notification|is_permission_granted": () => (fail ? Promise.reject("plugin down") : true),
    });
    const bridge = await loadBridge();
    await expect(bridge.sendNotification("a", "1")).rejects.toBe("plugin down");
    fail = false;
    await bridge.sendNotification("b", "2");
    expect(FakeNotification.shown.map(([title]) => title)).toEqual(["b"]);
  });
});
