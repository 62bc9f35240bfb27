process.env.TZ = "Europe/Berlin";

import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clockTime, dayLabel, expiryText, formatDuration, listTime, pad2, sameDay } from "./time";
import { useNow } from "./useNow";

/** A local wall-clock time in Berlin. */
const at = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

it("runs in the Berlin time zone", () => {
  expect(new Date(2026, 0, 15).getTimezoneOffset()).toBe(-60);
  expect(new Date(2026, 6, 15).getTimezoneOffset()).toBe(-120);
});

describe("pad2 and clockTime", () => {
  it.each([
    [0, "00"],
    [7, "07"],
    [10, "10"],
    [123, "123"],
  ])("pad2(%i) = %s", (n, text) => expect(pad2(n)).toBe(text));

  it.each([
    ["midnight", at(2026, 5, 1, 0, 0), "00:00"],
    ["morning", at(2026, 5, 1, 9, 5), "09:05"],
    ["evening, 24-hour", at(2026, 5, 1, 23, 59), "23:59"],
    ["after clocks go forward", at(2026, 3, 29, 3, 30), "03:30"],
    ["just before clocks go forward", at(2026, 3, 29, 1, 59), "01:59"],
  ])("%s", (_, ms, text) => expect(clockTime(ms)).toBe(text));

  it("reads the local clock, not UTC", () => {
    expect(clockTime(Date.UTC(2026, 6, 1, 22, 15))).toBe("00:15");
  });
});

describe("sameDay", () => {
  it("compares local calendar days", () => {
    // Both on 28 March in UTC, but on either side of local midnight.
    expect(sameDay(Date.UTC(2026, 2, 28, 22, 30), Date.UTC(2026, 2, 28, 23, 30))).toBe(false);
    // The 25-hour day when clocks go back: its first and last minute are the same day.
    expect(sameDay(at(2026, 10, 25, 0, 0), at(2026, 10, 25, 23, 59))).toBe(true);
    expect(sameDay(new Date(at(2026, 1, 1, 0, 0)), at(2026, 1, 1, 23, 59))).toBe(true);
  });
});

describe("dayLabel", () => {
  it.each([
    ["just after midnight, the previous evening", at(2026, 6, 10, 0, 5), at(2026, 6, 9, 23, 50), "Вчера"],
    ["earlier today", at(2026, 6, 10, 23, 59), at(2026, 6, 10, 0, 0), "Сегодня"],
    ["two days ago, same year", at(2026, 6, 10), at(2026, 6, 8, 23, 59), "8 июня"],
    ["a day without a leading zero", at(2026, 6, 10), at(2026, 3, 3), "3 марта"],
    // 29 March 2026 has 23 hours: 24 hours before 00:10 on the 30th is still the 28th.
    ["the short day is yesterday", at(2026, 3, 30, 0, 10), at(2026, 3, 29, 0, 5), "Вчера"],
    ["the day before the short day", at(2026, 3, 30, 0, 10), at(2026, 3, 28, 23, 30), "28 марта"],
    // 25 October 2026 has 25 hours: its first minute is more than 24 hours before its last.
    ["the long day is today to its end", at(2026, 10, 25, 23, 30), at(2026, 10, 25, 0, 10), "Сегодня"],
    ["the day before the long day", at(2026, 10, 25, 23, 30), at(2026, 10, 24, 23, 45), "Вчера"],
    ["1 January looks back to 31 December", at(2027, 1, 1, 0, 5), at(2026, 12, 31, 23, 59), "Вчера"],
    ["two days ago in the previous year", at(2027, 1, 1, 0, 5), at(2026, 12, 30, 12), "30 декабря 2026"],
    ["an older year", at(2026, 6, 10), at(2025, 12, 28), "28 декабря 2025"],
    ["the first minute of the year", at(2027, 1, 1, 0, 5), at(2027, 1, 1, 0, 0), "Сегодня"],
  ])("%s", (_, now, ms, text) => {
    vi.setSystemTime(now);
    expect(dayLabel(ms)).toBe(text);
  });
});

describe("listTime", () => {
  it.each([
    ["today: the clock", at(2026, 6, 10, 23, 0), at(2026, 6, 10, 9, 5), "09:05"],
    ["yesterday at 23:59: day and month", at(2026, 6, 10, 0, 1), at(2026, 6, 9, 23, 59), "9.06"],
    ["over New Year", at(2027, 1, 1, 0, 1), at(2026, 12, 31, 23, 59), "31.12"],
    ["another year keeps no year", at(2027, 3, 1), at(2026, 1, 5), "5.01"],
    ["today across the spring change", at(2026, 3, 29, 23, 0), at(2026, 3, 29, 0, 30), "00:30"],
  ])("%s", (_, now, ms, text) => {
    vi.setSystemTime(now);
    expect(listTime(ms)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [-5000, "0:00"],
    [0, "0:00"],
    [999, "0:00"],
    [7000, "0:07"],
    [59_999, "0:59"],
    [60_000, "1:00"],
    [750_000, "12:30"],
    [3_599_999, "59:59"],
    [3_600_000, "1:00:00"],
    [3_723_000, "1:02:03"],
    [36_000_000 + 61_000, "10:01:01"],
    // A broken service's durations still make a short label.
    [1e308, "9999:59:59"],
    [NaN, "0:00"],
  ])("%i ms → %s", (ms, text) => expect(formatDuration(ms)).toBe(text));
});

describe("expiryText", () => {
  it.each([
    ["absent", undefined, ""],
    ["null", null, ""],
    ["zero", 0, ""],
    // What a broken service may put in a file's body: no limit is shown, nothing throws.
    ["a text", "скоро" as unknown as number, ""],
    ["not a number", NaN, ""],
    ["beyond a date's range", 1e300, ""],
    ["this year", at(2026, 1, 5), "удалится 5 янв."],
    ["May keeps its full name", at(2026, 5, 9), "удалится 9 мая"],
    ["September", at(2026, 9, 30), "удалится 30 сент."],
    ["next year", at(2027, 1, 5), "удалится 5 янв. 2027 г."],
  ])("%s", (_, ms, text) => {
    vi.setSystemTime(at(2026, 12, 31, 23, 0));
    expect(expiryText(ms)).toBe(text);
  });
});

describe("useNow", () => {
  it("reads the time at mount and on every interval, and stops when unmounted", () => {
    vi.setSystemTime(1_000_000);
    const { result, rerender, unmount } = renderHook(({ interval }) => useNow(interval), {
      initialProps: { interval: 1000 },
    });
    expect(result.current).toBe(1_000_000);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(result.current).toBe(1_001_000);

    rerender({ interval: 5000 });
    act(() => {
      vi.advanceTimersByTime(4000);
    });
    expect(result.current).toBe(1_001_000);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(result.current).toBe(1_006_000);

    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("expiryText without Russian date data", () => {
  it("writes the same texts as the locale data does", async () => {
    const withData = Array.from({ length: 12 }, (_, m) => [
      expiryText(at(2026, m + 1, 5)),
      expiryText(at(2028, m + 1, 5)),
    ]);
    vi.spyOn(Intl.DateTimeFormat, "supportedLocalesOf").mockReturnValue([]);
    vi.resetModules();
    const bare = await import("./time");
    const withoutData = Array.from({ length: 12 }, (_, m) => [
      bare.expiryText(at(2026, m + 1, 5)),
      bare.expiryText(at(2028, m + 1, 5)),
    ]);
    expect(withoutData).toEqual(withData);
  });
});
