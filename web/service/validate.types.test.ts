import { describe, expect, it } from "vitest";
import type { CallRecord, LinkPreview, Message, User } from "./types";
import { rules } from "./validate";

// Each rule table is typed by its record: a rule of another type than its field, a field without a
// rule and a rule for a field the record does not have are type errors, which `tsc` checks here.

const { record, must, maybe, orElse, nullable, id, time, text, flag } = rules;

interface Sample {
  n: number;
  s: string;
  orNull: number | null;
  absent?: number | null;
}

describe("rule tables", () => {
  it("accept exactly the record's fields with rules of their types", () => {
    const check = record<Sample>({
      n: must(id),
      s: orElse(text, () => ""),
      orNull: must(nullable(id)),
      absent: maybe(nullable(id)),
    });
    expect(check({ n: 1, s: "x", orNull: null }, [], "")).toEqual({ n: 1, s: "x", orNull: null });
  });

  it("refuse a rule of another type, a missing field and an extra field", () => {
    record<Sample>({
      // @ts-expect-error a text rule for a number field
      n: must(text),
      s: must(text),
      orNull: must(nullable(id)),
      absent: maybe(nullable(id)),
    });
    record<Sample>({
      n: must(id),
      s: must(text),
      // @ts-expect-error a rule that cannot give the null the field may hold
      orNull: must(id),
      absent: maybe(nullable(id)),
    });
    record<Sample>({
      n: must(id),
      s: must(text),
      orNull: must(nullable(id)),
      // @ts-expect-error a field that may be absent read as needed
      absent: must(nullable(id)),
    });
    record<Sample>({
      n: must(id),
      // @ts-expect-error a needed field read as one that may be absent
      s: maybe(text),
      orNull: must(nullable(id)),
      absent: maybe(nullable(id)),
    });
    // @ts-expect-error the field `absent` has no rule
    record<Sample>({ n: must(id), s: must(text), orNull: must(nullable(id)) });
    record<Sample>({
      n: must(id),
      s: must(text),
      orNull: must(nullable(id)),
      absent: maybe(nullable(id)),
      // @ts-expect-error a rule for a field the record does not have
      extra: must(flag),
    });
    // @ts-expect-error a fallback of another type than the field
    record<Pick<Sample, "s">>({ s: orElse(text, () => 0) });
  });

  it("refuse the drifts the service records are prone to", () => {
    record<Pick<User, "nick">>({
      // @ts-expect-error an id rule for the nick
      nick: must(id),
    });
    record<Pick<Message, "fwd_from">>({
      // @ts-expect-error fwd_from may be null
      fwd_from: maybe(id),
    });
    record<Pick<CallRecord, "answered_at">>({
      // @ts-expect-error answered_at may be null
      answered_at: maybe(time),
    });
    record<Pick<LinkPreview, "site">>({
      // @ts-expect-error site may be absent
      site: must(text),
    });
    expect(true).toBe(true);
  });
});
