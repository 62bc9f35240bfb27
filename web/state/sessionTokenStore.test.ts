import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../bridge/fakeHost";

const SECRET = "tok-3f9a-very-secret";

async function loadStore() {
  vi.resetModules();
  return (await import("./sessionTokenStore")).sessionTokenStore;
}

let consoleCalls: unknown[][];

beforeEach(() => {
  localStorage.clear();
  consoleCalls = [];
  for (const level of ["log", "info", "warn", "error", "debug"] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void consoleCalls.push(args));
  }
});

afterEach(() => {
  removeFakeHost();
  // The token never reaches the console, whatever happened.
  expect(JSON.stringify(consoleCalls.map((args) => args.map(String)))).not.toContain(SECRET);
});

describe("sessionTokenStore on the desktop", () => {
  function protectedStore(fail: Partial<Record<"read" | "write" | "remove", boolean>> = {}) {
    let kept: string | null = null;
    const host = installFakeHost({
      "plugin:credentials|read": () => (fail.read ? Promise.reject("no secret service") : kept),
      "plugin:credentials|write": (payload: unknown) => {
        if (fail.write) return Promise.reject("no secret service");
        kept = (payload as { token: string }).token;
        return null;
      },
      "plugin:credentials|remove": () => {
        if (fail.remove) return Promise.reject("no secret service");
        kept = null;
        return null;
      },
    });
    return { host, kept: () => kept };
  }

  it("keeps the token in the protected store only", async () => {
    const { host, kept } = protectedStore();
    const store = await loadStore();

    await expect(store.read()).resolves.toBeNull();
    await store.write(SECRET);
    expect(kept()).toBe(SECRET);
    expect(localStorage.getItem("vyntra.token")).toBeNull();
    await expect(store.read()).resolves.toBe(SECRET);
    await store.remove();
    await expect(store.read()).resolves.toBeNull();

    expect(host.invoke.mock.calls).toEqual([
      ["plugin:credentials|read", {}],
      ["plugin:credentials|write", { token: SECRET }],
      ["plugin:credentials|read", {}],
      ["plugin:credentials|remove", {}],
      ["plugin:credentials|read", {}],
    ]);
  });

  it("moves a token an earlier version left in local storage into the protected store", async () => {
    localStorage.setItem("vyntra.token", SECRET);
    const { kept } = protectedStore();
    const store = await loadStore();
    await expect(store.read()).resolves.toBe(SECRET);
    expect(kept()).toBe(SECRET);
    expect(localStorage.getItem("vyntra.token")).toBeNull();
  });

  it("prefers the protected store's token and leaves it alone", async () => {
    const { host } = protectedStore();
    const store = await loadStore();
    await store.write(SECRET);
    host.invoke.mockClear();
    await expect(store.read()).resolves.toBe(SECRET);
    expect(host.commands()).toEqual(["plugin:credentials|read"]);
  });

  it("keeps the session for this run only when the protected store fails", async () => {
    localStorage.setItem("vyntra.token", SECRET);
    protectedStore({ read: true, write: true, remove: true });
    const store = await loadStore();
    await expect(store.read()).resolves.toBe(SECRET);
    expect(localStorage.getItem("vyntra.token")).toBeNull();
    await expect(store.write("tok-new")).resolves.toBeUndefined();
    expect(localStorage.getItem("vyntra.token")).toBeNull();
    await expect(store.remove()).resolves.toBeUndefined();
    await expect(store.read()).resolves.toBeNull();
  });
});

describe("sessionTokenStore in a browser", () => {
  it("keeps the token in local storage under vyntra.token", async () => {
    const store = await loadStore();
    await expect(store.read()).resolves.toBeNull();
    await store.write(SECRET);
    expect(localStorage.getItem("vyntra.token")).toBe(SECRET);
    await expect(store.read()).resolves.toBe(SECRET);
    await store.remove();
    expect(localStorage.getItem("vyntra.token")).toBeNull();
    await expect(store.read()).resolves.toBeNull();
  });

  it("reads nothing when local storage is unavailable", async () => {
    localStorage.setItem("vyntra.token", SECRET);
    const store = await loadStore();
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    await expect(store.read()).resolves.toBeNull();
  });
});
