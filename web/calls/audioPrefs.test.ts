import { beforeEach, describe, expect, it, vi } from "vitest";
import { audioDevices, chooseOutput } from "./audioDevices";
import { captureConstraints, describeFilters, micFilters, parseMicFilters } from "./micFilters";
import { volumePrefs } from "./volumePrefs";

beforeEach(() => localStorage.clear());

describe("microphone filters", () => {
  it.each([
    [null, { noise: "dfn", gain: true }],
    ['{"noise":"off","gain":false}', { noise: "off", gain: false }],
    ['{"noise":"loud","gain":false}', { noise: "dfn", gain: false }],
    ['{"noise":"browser","gain":"yes"}', { noise: "browser", gain: true }],
    ["not json", { noise: "dfn", gain: true }],
    ["[1]", { noise: "dfn", gain: true }],
    ["null", { noise: "dfn", gain: true }],
  ])("stored %s reads as %j", (text, expected) => {
    expect(parseMicFilters(text)).toEqual(expected);
  });

  it("is stored as given and validated when read", () => {
    micFilters.set({ noise: "off", gain: false });
    expect(localStorage.getItem("vyntra.mic.filters")).toBe('{"noise":"off","gain":false}');
    expect(micFilters.get()).toEqual({ noise: "off", gain: false });
  });

  it.each([
    ["off", { noiseSuppression: false, echoCancellation: false, autoGainControl: true }],
    ["browser", { noiseSuppression: true, echoCancellation: false, autoGainControl: true }],
    ["dfn", { noiseSuppression: false, echoCancellation: false, autoGainControl: true }],
  ] as const)(
    "capture for %s never asks for echo cancellation; only 'browser' asks for noise suppression",
    (noise, expected) => {
      expect(captureConstraints("default", { noise, gain: true })).toEqual(expected);
    },
  );

  it("a chosen device is required exactly; the default device adds no constraint", () => {
    expect(captureConstraints("usb-1", { noise: "dfn", gain: false })).toEqual({
      deviceId: { exact: "usb-1" },
      noiseSuppression: false,
      echoCancellation: false,
      autoGainControl: false,
    });
  });

  it.each([
    [{ noise: "off", gain: false }, "без шумоподавления"],
    [{ noise: "browser", gain: true }, "шумоподавление браузера, автоусиление"],
    [{ noise: "dfn", gain: true }, "DeepFilterNet, автоусиление"],
  ] as const)("describes %j as %s", (filters, text) => {
    expect(describeFilters(filters)).toBe(text);
  });
});

describe("per-user volume", () => {
  it.each([
    [null, 1],
    ["3", 2],
    ["-1", 0],
    ["loud", 1],
    ["0.35", 0.35],
    ["Infinity", 1],
  ])("stored %s reads as %s", (text, volume) => {
    if (text !== null) localStorage.setItem("vyntra.volume.4", text);
    expect(volumePrefs.get(4)).toBe(volume);
  });

  it("1 removes the key, 0 stores the text 0, others are stored unclamped", () => {
    volumePrefs.set(4, 0);
    expect(localStorage.getItem("vyntra.volume.4")).toBe("0");
    volumePrefs.set(4, 2.5);
    expect(localStorage.getItem("vyntra.volume.4")).toBe("2.5");
    volumePrefs.set(4, 1);
    expect(localStorage.getItem("vyntra.volume.4")).toBeNull();
  });
});

describe("devices", () => {
  it("absent choices read as the default device", () => {
    expect([audioDevices.mic(), audioDevices.speaker()]).toEqual(["default", "default"]);
    localStorage.setItem("vyntra.mic", "m1");
    localStorage.setItem("vyntra.speaker", "s1");
    expect([audioDevices.mic(), audioDevices.speaker()]).toEqual(["m1", "s1"]);
  });

  it("the device list survives a refused microphone and keeps the web view's order", async () => {
    const devices = [
      { kind: "audiooutput", deviceId: "o1" },
      { kind: "audioinput", deviceId: "i1" },
      { kind: "videoinput", deviceId: "v1" },
      { kind: "audioinput", deviceId: "i2" },
    ];
    vi.stubGlobal("navigator", {
      mediaDevices: {
        getUserMedia: vi.fn(async () => Promise.reject(new Error("NotAllowedError"))),
        enumerateDevices: vi.fn(async () => devices),
      },
    });
    const list = await audioDevices.list();
    expect(list.inputs.map((d) => d.deviceId)).toEqual(["i1", "i2"]);
    expect(list.outputs.map((d) => d.deviceId)).toEqual(["o1"]);
    vi.unstubAllGlobals();
  });

  it("the output is chosen only when not default and only where it can be; a failure keeps the default", async () => {
    const element = { setSinkId: vi.fn(async () => {}) };
    await chooseOutput(element, "default");
    expect(element.setSinkId).not.toHaveBeenCalled();
    await chooseOutput(element, "s1");
    expect(element.setSinkId).toHaveBeenCalledWith("s1");
    await expect(chooseOutput({}, "s1")).resolves.toBeUndefined();
    await expect(
      chooseOutput({ setSinkId: async () => Promise.reject(new Error("NotFound")) }, "s1"),
    ).resolves.toBeUndefined();
  });
});
