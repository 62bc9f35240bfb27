import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppStore } from "../../state/store";
import type { CallState, IncomingCall } from "../../state/types";
import { CHECK_INTERVAL_MS, FIRST_CHECK_DELAY_MS, UpdatePolicy, type ManualCheckStatus } from "./updatePolicy";
import { deferred } from "../../../testkit/async";

const aCall = { chatId: 1 } as unknown as CallState;
const ringing = { call: { id: 1 } } as unknown as IncomingCall;

function setup() {
  const store = new AppStore();
  const bridge = {
    checkForUpdate: vi.fn<() => Promise<string | null>>(async () => "0.24.0"),
    checkForUpdateQuiet: vi.fn<() => Promise<string | null>>(async () => "0.24.0"),
    // An install that is under way until the test ends it.
    installUpdate: vi.fn<() => Promise<void>>(() => new Promise(() => {})),
  };
  const policy = new UpdatePolicy(store, bridge, "0.23.0");
  const statuses: ManualCheckStatus[] = [];
  const manual = () => policy.manualCheck((s) => statuses.push(s));
  return { store, bridge, policy, statuses, manual, update: () => store.get().update };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("automatic check", () => {
  it.each([
    ["a call in progress", { call: aCall }],
    ["a call ringing in", { incoming: ringing }],
  ])("an update found during %s is offered, not installed", async (_, during) => {
    const t = setup();
    t.store.set(during);
    await t.policy.automaticCheck();
    expect([t.update(), t.bridge.installUpdate.mock.calls.length]).toEqual([
      { version: "0.24.0", installing: false },
      0,
    ]);
  });

  it("the call state is read when the answer arrives, not when the check starts", async () => {
    const t = setup();
    const answer = deferred<string | null>();
    t.bridge.checkForUpdateQuiet.mockReturnValueOnce(answer.promise);
    const run = t.policy.automaticCheck();
    t.store.set({ call: aCall });
    answer.resolve("0.24.0");
    await run;
    expect(t.update()).toEqual({ version: "0.24.0", installing: false });
  });

  it("with no call it installs at once; a failed install is offered again with its text", async () => {
    const t = setup();
    const install = deferred<void>();
    t.bridge.installUpdate.mockReturnValueOnce(install.promise);
    const run = t.policy.automaticCheck();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.update()).toEqual({ version: "0.24.0", installing: true });
    install.reject("подпись не сошлась");
    await run;
    expect(t.update()).toEqual({ version: "0.24.0", installing: false, error: "подпись не сошлась" });
  });

  it("no update leaves an earlier offer as it was", async () => {
    const t = setup();
    t.store.set({ update: { version: "0.24.0", installing: false, error: "x" } });
    t.bridge.checkForUpdateQuiet.mockResolvedValueOnce(null);
    await t.policy.automaticCheck();
    expect(t.update()).toEqual({ version: "0.24.0", installing: false, error: "x" });
  });
});

describe("schedule", () => {
  it("first check after 5,000 ms, then every 1,800,000 ms; skipped while installing; stops when told", async () => {
    const t = setup();
    t.store.set({ call: aCall });
    const stop = t.policy.startSchedule();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1);
    expect(t.bridge.checkForUpdateQuiet).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.bridge.checkForUpdateQuiet).toHaveBeenCalledTimes(1);

    // The call ends: the next periodic tick installs the offered update.
    t.store.set({ call: null });
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - FIRST_CHECK_DELAY_MS - 1);
    expect(t.bridge.installUpdate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS + 1);
    expect([t.bridge.checkForUpdateQuiet.mock.calls.length, t.bridge.installUpdate.mock.calls.length]).toEqual([2, 1]);
    expect(t.update()?.installing).toBe(true);

    // The install is still under way: later ticks neither check nor install again.
    await vi.advanceTimersByTimeAsync(2 * CHECK_INTERVAL_MS);
    expect([t.bridge.checkForUpdateQuiet.mock.calls.length, t.bridge.installUpdate.mock.calls.length]).toEqual([2, 1]);

    stop();
    t.store.set({ update: null });
    await vi.advanceTimersByTimeAsync(3 * CHECK_INTERVAL_MS);
    expect(t.bridge.checkForUpdateQuiet).toHaveBeenCalledTimes(2);
  });
});

describe("banner install", () => {
  it("installs once however often it is pressed; a failure restores the offer with its text, a retry clears the way", async () => {
    const t = setup();
    t.store.set({ incoming: ringing });
    await t.policy.automaticCheck();
    const first = deferred<void>();
    t.bridge.installUpdate.mockReturnValueOnce(first.promise);
    const click = t.policy.installFromBanner();
    void t.policy.installFromBanner();
    void t.policy.automaticCheck();
    void t.manual();
    await vi.advanceTimersByTimeAsync(0);
    expect([t.update(), t.bridge.installUpdate.mock.calls.length]).toEqual([
      { version: "0.24.0", installing: true },
      1,
    ]);
    first.reject(new Error("нет сети"));
    await click;
    expect(t.update()).toEqual({ version: "0.24.0", installing: false, error: "нет сети" });

    void t.policy.installFromBanner();
    await vi.advanceTimersByTimeAsync(0);
    expect([t.update()?.installing, t.bridge.installUpdate.mock.calls.length]).toEqual([true, 2]);
  });

  it("an install that ends without a restart does not leave the installing text", async () => {
    const t = setup();
    t.store.set({ call: aCall });
    await t.policy.automaticCheck();
    t.store.set({ call: null });
    t.bridge.installUpdate.mockResolvedValueOnce(undefined);
    await t.policy.installFromBanner();
    expect(t.update()).toEqual({ version: "0.24.0", installing: false });
  });

  it.each([
    ["the offer is withdrawn: the banner goes", null, null, 0],
    ["a newer version is installed", "0.25.0", { version: "0.25.0", installing: true }, 1],
  ])("after a later check found nothing, the banner looks again first: %s", async (_, found, after, installs) => {
    const t = setup();
    t.store.set({ call: aCall });
    await t.policy.automaticCheck();
    t.bridge.checkForUpdateQuiet.mockResolvedValueOnce(null);
    await t.policy.automaticCheck();
    t.store.set({ call: null });
    t.bridge.checkForUpdate.mockResolvedValueOnce(found);
    void t.policy.installFromBanner();
    await vi.advanceTimersByTimeAsync(0);
    expect([t.update(), t.bridge.installUpdate.mock.calls.length]).toEqual([after, installs]);
  });
});

describe("manual check", () => {
  it("with no update names the application's own version", async () => {
    const t = setup();
    t.bridge.checkForUpdate.mockResolvedValueOnce(null);
    await t.manual();
    expect(t.statuses).toEqual([
      { busy: true, text: "Проверяю…", error: false },
      { busy: false, text: "Это последняя версия (0.23.0).", error: false },
    ]);
  });

  it("during a call it offers the update for later; a call only ringing in installs at once", async () => {
    const t = setup();
    t.store.set({ call: aCall });
    await t.manual();
    expect(t.statuses.at(-1)?.text).toBe(
      "Найдена версия 0.24.0. Поставлю после звонка — или нажми «Обновить» в полосе сверху.",
    );
    expect([t.update(), t.bridge.installUpdate.mock.calls.length]).toEqual([
      { version: "0.24.0", installing: false },
      0,
    ]);

    t.store.set({ call: null, incoming: ringing });
    void t.manual();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.statuses.at(-1)).toEqual({
      busy: true,
      text: "Найдена версия 0.24.0 — скачиваю и ставлю, приложение перезапустится…",
      error: false,
    });
    expect([t.update(), t.bridge.installUpdate.mock.calls.length]).toEqual([
      { version: "0.24.0", installing: true },
      1,
    ]);
  });

  it("a failure shows its text and attaches it to an offer already shown", async () => {
    const t = setup();
    t.store.set({ update: { version: "0.24.0", installing: false } });
    t.bridge.checkForUpdate.mockRejectedValueOnce("feed timed out");
    await t.manual();
    expect(t.statuses.at(-1)).toEqual({ busy: false, text: "Не удалось обновиться: feed timed out", error: true });
    expect(t.update()).toEqual({ version: "0.24.0", installing: false, error: "feed timed out" });

    const none = setup();
    none.bridge.checkForUpdate.mockRejectedValueOnce(new Error("offline"));
    await none.manual();
    expect(none.update()).toBeNull();
  });
});
