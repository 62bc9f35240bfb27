// Dates and clock times as the client shows them, always in the machine's local time zone.

/** Genitive month names, January first. */
export const monthNames = [
  "января",
  "февраля",
  "марта",
  "апреля",
  "мая",
  "июня",
  "июля",
  "августа",
  "сентября",
  "октября",
  "ноября",
  "декабря",
] as const;

/** Abbreviated genitive month names, for a platform without Russian date data. */
const shortMonthNames = [
  "янв.",
  "февр.",
  "мар.",
  "апр.",
  "мая",
  "июн.",
  "июл.",
  "авг.",
  "сент.",
  "окт.",
  "нояб.",
  "дек.",
] as const;

export type Instant = number | Date;

export function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

export function sameDay(a: Instant, b: Instant): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** Hours and minutes, 24-hour, both two digits: 09:05. */
export function clockTime(ms: number): string {
  const d = new Date(ms);
  return pad2(d.getHours()) + ":" + pad2(d.getMinutes());
}

function yesterday(now: Date): Date {
  const d = new Date(now);
  d.setDate(d.getDate() - 1);
  return d;
}

/** The day separator of the message list: "Сегодня", "Вчера", "3 марта" or "28 декабря 2025". */
export function dayLabel(ms: number): string {
  const now = new Date();
  if (sameDay(ms, now)) return "Сегодня";
  if (sameDay(ms, yesterday(now))) return "Вчера";
  const d = new Date(ms);
  const label = d.getDate() + " " + monthNames[d.getMonth()];
  return d.getFullYear() === now.getFullYear() ? label : label + " " + d.getFullYear();
}

/** The chat list's time: the clock time today, else day and month (5.01). */
export function listTime(ms: number): string {
  if (sameDay(ms, Date.now())) return clockTime(ms);
  const d = new Date(ms);
  return d.getDate() + "." + pad2(d.getMonth() + 1);
}

/** The farthest time from 1970 that a date can hold. */
const MAX_DATE_MS = 8.64e15;

/** 9999:59:59, the longest duration shown. */
const MAX_DURATION_S = 9999 * 3600 + 59 * 60 + 59;

/** 0:07, 12:30, 1:02:03; negative durations count as zero. */
export function formatDuration(ms: number): string {
  // Whatever the service sends, the line stays short: no fractions, exponents or NaN.
  const s = Number.isFinite(ms) ? Math.min(MAX_DURATION_S, Math.max(0, Math.floor(ms / 1000))) : 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = pad2(s % 60);
  return h > 0 ? h + ":" + pad2(m) + ":" + sec : m + ":" + sec;
}

const hasRussianDates = Intl.DateTimeFormat.supportedLocalesOf(["ru-RU"]).length > 0;

function shortDate(d: Date, withYear: boolean): string {
  if (hasRussianDates) {
    const options: Intl.DateTimeFormatOptions = { day: "numeric", month: "short" };
    if (withYear) options.year = "numeric";
    return new Intl.DateTimeFormat("ru-RU", options).format(d);
  }
  const label = d.getDate() + " " + shortMonthNames[d.getMonth()];
  return withYear ? label + " " + d.getFullYear() + " г." : label;
}

/** "удалится 5 янв." for a file kept until that day; "" for a file kept without a limit. */
export function expiryText(ms: number | null | undefined): string {
  // A body's expiry is not checked by the service boundary: anything but a date's time is no limit.
  if (typeof ms !== "number" || !ms || !(Math.abs(ms) <= MAX_DATE_MS)) return "";
  const d = new Date(ms);
  return "удалится " + shortDate(d, d.getFullYear() !== new Date().getFullYear());
}
