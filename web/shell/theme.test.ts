import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { chooseTheme, followStoredTheme, readTheme, THEME_KEY } from "./theme";

const attr = () => document.documentElement.getAttribute("data-theme");

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});

describe("theme", () => {
  it.each([
    [null, "system"],
    ["", "system"],
    ["Dark", "system"],
    ["blue", "system"],
    ["light", "light"],
    ["dark", "dark"],
  ])("reads %j as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    expect(readTheme()).toBe(expected);
  });

  it("choosing the system theme removes the key and the attribute", () => {
    chooseTheme("dark");
    expect(localStorage.getItem(THEME_KEY)).toBe("dark");
    expect(attr()).toBe("dark");
    chooseTheme("system");
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
    expect(attr()).toBeNull();
  });

  describe("following other windows", () => {
    let stop: () => void = () => {};
    afterEach(() => stop());

    function otherWindowStores(value: string | null, key: string | null = THEME_KEY) {
      // Another window's write: the storage changes and this window only hears the event.
      if (key !== null) {
        if (value === null) localStorage.removeItem(key);
        else localStorage.setItem(key, value);
      } else localStorage.clear();
      window.dispatchEvent(new StorageEvent("storage", { key, newValue: value }));
    }

    it("applies the stored theme at once and every change another window makes", () => {
      localStorage.setItem(THEME_KEY, "dark");
      stop = followStoredTheme();
      expect(attr()).toBe("dark");
      otherWindowStores("light");
      expect(attr()).toBe("light");
      otherWindowStores(null);
      expect(attr()).toBeNull();
      otherWindowStores("dark");
      otherWindowStores(null, null);
      expect(attr()).toBeNull();
    });

    it("ignores other keys and stops following when unsubscribed", () => {
      stop = followStoredTheme();
      localStorage.setItem(THEME_KEY, "dark");
      window.dispatchEvent(new StorageEvent("storage", { key: "vyntra.mic", newValue: "x" }));
      expect(attr()).toBeNull();
      stop();
      otherWindowStores("dark");
      expect(attr()).toBeNull();
    });
  });
});
