import { describe, expect, it } from "vitest";
import { ApiError } from "../../service/api";
import { canChangePassword, canSaveName, deviceOptions, runWithMessages } from "./settingsModel";

describe("settings rules", () => {
  it.each([
    ["Алиса ", "Алиса", true],
    ["Алиса", "Алиса", false],
    ["   ", "Алиса", false],
    ["", "", false],
    ["Боб", "", true],
    ["Боб", null, true],
    [" ", null, false],
  ])("the name %j against the saved %j can be saved: %s", (field, saved, expected) => {
    expect(canSaveName(field, saved)).toBe(expected);
  });

  it.each([
    ["old", "1234567", false],
    ["old", "12345678", true],
    ["", "12345678", false],
    // Counted in UTF-16 code units: four emoji are eight units.
    ["old", "😀😀😀😀", true],
    ["old", "😀😀😀", false],
    ["old", "        ", true],
  ])("current %j, new %j: the change is allowed: %s", (current, next, expected) => {
    expect(canChangePassword(current, next)).toBe(expected);
  });

  it("lists devices by label, unlabelled ones by the fallback, and keeps a stored id that is not listed", () => {
    const devices = [
      { deviceId: "default", label: "" },
      { deviceId: "usb", label: "USB Mic" },
    ];
    expect(deviceOptions(devices, "usb", "Микрофон")).toEqual([
      { id: "default", label: "Микрофон" },
      { id: "usb", label: "USB Mic" },
    ]);
    expect(deviceOptions(devices, "gone", "Микрофон")[0]).toEqual({ id: "gone", label: "Микрофон" });
    expect(deviceOptions([], "default", "Динамики")).toEqual([{ id: "default", label: "Динамики" }]);
  });

  it("runs an action with messages: both lines cleared first, then the success text or the failure's text", async () => {
    const lines: string[] = [];
    const sink = { setOk: (t: string) => lines.push("ok:" + t), setError: (t: string) => lines.push("error:" + t) };
    expect(await runWithMessages(sink, async () => {}, "Готово")).toBe(true);
    expect(lines).toEqual(["ok:", "error:", "ok:Готово"]);
    lines.length = 0;
    expect(await runWithMessages(sink, () => Promise.reject(new ApiError(400, "weak_password")), "Готово")).toBe(false);
    expect(lines).toEqual(["ok:", "error:", "error:Пароль должен быть не короче 8 символов"]);
  });
});
