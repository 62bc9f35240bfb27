import { describe, expect, it, vi } from "vitest";
import { AUTOSTART_FLAG, enableStartAtLoginOnce } from "./firstRun";

function memory(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

describe("first-run start at login", () => {
  it.each([
    ["first desktop start", true, {}, 1, "1"],
    ["flag empty counts as not done", true, { [AUTOSTART_FLAG]: "" }, 1, "1"],
    ["already done, even if switched off since", true, { [AUTOSTART_FLAG]: "1" }, 0, "1"],
    ["browser: never called, never stored", false, {}, 0, undefined],
  ])("%s", async (_name, desktop, stored, calls, flag) => {
    const storage = memory(stored);
    const enable = vi.fn(async () => {});
    await enableStartAtLoginOnce({ desktop, enable, storage });
    expect(enable).toHaveBeenCalledTimes(calls);
    expect(storage.data.get(AUTOSTART_FLAG)).toBe(flag);
  });

  it("stores nothing when enabling fails, so the next start tries again", async () => {
    const storage = memory();
    await enableStartAtLoginOnce({ desktop: true, enable: async () => Promise.reject(new Error("no")), storage });
    expect(storage.data.has(AUTOSTART_FLAG)).toBe(false);
    const enable = vi.fn(async () => {});
    await enableStartAtLoginOnce({ desktop: true, enable, storage });
    expect(enable).toHaveBeenCalledOnce();
    expect(storage.data.get(AUTOSTART_FLAG)).toBe("1");
  });
});
