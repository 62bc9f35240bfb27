import { describe, expect, it } from "vitest";
import type { Message, User } from "../service/types";
import { MessageHistory } from "../state/history";
import { highestReadMark, rangeEntries, readMarks, readersText, ticksLook } from "./listModel";

const users: Record<number, User> = {
  1: { id: 1, nick: "alice", name: "Алиса", status: "", online: true },
  2: { id: 2, nick: "bob", name: "", status: "", online: false },
  3: { id: 3, nick: "carol", name: "Кэрол", status: "", online: true },
};

const base = new Date(2026, 2, 10, 12, 0, 0).getTime();
let nextId = 1;
function msg(sender: number, at: number, extra: Partial<Message> = {}): Message {
  return {
    id: nextId++,
    chat_id: 7,
    sender_id: sender,
    kind: "text",
    body: "x",
    created_at: at,
    deleted: false,
    reply_to: null,
    reactions: {},
    ...extra,
  };
}

function entries(
  list: Message[],
  options: { isGroup?: boolean; reads?: Record<string, number>; selected?: Set<number> } = {},
) {
  const reads = options.reads ?? {};
  return rangeEntries(
    {
      isGroup: options.isGroup ?? true,
      meId: 1,
      users,
      highestRead: highestReadMark(reads, 1),
      marks: readMarks(reads, 1),
      selected: options.selected ?? null,
      dayLabel: (ms) => "day " + new Date(ms).getDate(),
    },
    MessageHistory.of(list),
    0,
    list.length,
  );
}

describe("runs and day separators", () => {
  it.each([
    ["4 min 59 s apart", msg(2, base), msg(2, base + 299_000), true],
    ["5 min 0 s apart", msg(2, base), msg(2, base + 300_000), false],
    ["other sender", msg(2, base), msg(3, base + 1000), false],
    ["text after a call record", msg(2, base, { kind: "call" }), msg(2, base + 1000), false],
    ["two call records", msg(2, base, { kind: "call" }), msg(2, base + 1000, { kind: "call" }), true],
    ["system notice", msg(2, base, { kind: "system" }), msg(2, base + 1000), false],
  ])("%s", (_name, a, b, grouped) => {
    const [first, second] = entries([a, b]);
    expect(first.row.grouped).toBe(false);
    expect(second.row.grouped).toBe(grouped);
    expect(second.day).toBeNull();
  });

  it("puts a separator before the first message and across local midnight, and breaks the run there", () => {
    const beforeMidnight = new Date(2026, 2, 10, 23, 59, 30).getTime();
    const afterMidnight = new Date(2026, 2, 11, 0, 0, 10).getTime();
    const rows = entries([msg(2, beforeMidnight), msg(2, afterMidnight), msg(2, afterMidnight + 1000)]);
    expect(rows.map((e) => e.day)).toEqual(["day 10", "day 11", null]);
    expect(rows.map((e) => e.row.grouped)).toEqual([false, false, true]);
  });

  it("shows the sender's name on the first row of another user's run in groups only", () => {
    const list = [msg(2, base), msg(2, base + 1000), msg(1, base + 2000)];
    expect(entries(list).map((e) => [e.row.showName, e.row.senderName])).toEqual([
      [true, "bob"],
      [false, "bob"],
      [false, "Алиса"],
    ]);
    expect(entries(list, { isGroup: false }).some((e) => e.row.showName)).toBe(false);
  });

  it("names a sender missing from the users as Кто-то", () => {
    expect(entries([msg(99, base)])[0].row.senderName).toBe("Кто-то");
  });
});

describe("reply quotes", () => {
  it("quotes a loaded message and leaves a reply to an unloaded one without a quote", () => {
    const original = msg(2, base);
    const answer = msg(1, base + 1000, { reply_to: original.id });
    const orphan = msg(1, base + 2000, { reply_to: 12345 });
    const [, a, o] = entries([original, answer, orphan]);
    expect(a.row.reply).toBe(original);
    expect(a.row.replyName).toBe("bob");
    expect(o.row.reply).toBeUndefined();
    expect("reply" in o.row).toBe(false);
    expect(o.row.replyName).toBe("");
  });
});

describe("read marks", () => {
  // Read marks come from JSON, so their keys are texts.
  const reads = { "1": 50, "2": 10, "3": 12 };

  it("takes the highest mark of the other members, never the user's own", () => {
    expect(highestReadMark(reads, 1)).toBe(12);
    expect(highestReadMark({ "1": 99 }, 1)).toBe(0);
    expect(highestReadMark(undefined, 1)).toBe(0);
  });

  it("lists the readers in ascending order of user id", () => {
    const marks = readMarks({ "3": 12, "2": 10, "1": 50 }, 1);
    expect(readersText(marks, 10, users)).toBe("Прочитали: bob, Кэрол");
    expect(readersText(marks, 11, users)).toBe("Прочитали: Кэрол");
    expect(readersText(marks, 13, users)).toBe("");
  });

  it("marks rows read and gives readers only to the user's own messages in groups", () => {
    nextId = 10;
    const list = [msg(1, base), msg(2, base + 1000), msg(1, base + 2000), msg(1, base + 3000)]; // ids 10..13
    const rows = entries(list, { reads }).map((e) => e.row);
    expect(rows.map((r) => r.read)).toEqual([true, true, true, false]);
    expect(rows.map((r) => r.readers)).toEqual(["Прочитали: bob, Кэрол", undefined, "Прочитали: Кэрол", ""]);
    expect(entries(list, { reads, isGroup: false }).every((e) => e.row.readers === undefined)).toBe(true);
  });

  it.each([
    [true, "", { text: "✓✓", className: "ticks read", title: "Прочитано" }],
    [false, undefined, { text: "✓", className: "ticks", title: "Не прочитано" }],
    [true, "Прочитали: bob", { text: "✓✓", className: "ticks read", title: "Прочитали: bob" }],
  ])("ticks read=%s readers=%s", (read, readers, look) => {
    expect(ticksLook(read, readers)).toEqual(look);
  });
});

describe("selection", () => {
  it("gives every row its selected flag in selecting mode and none otherwise", () => {
    const list = [msg(2, base), msg(1, base + 1000)];
    expect(entries(list, { selected: new Set([list[1].id]) }).map((e) => e.row.selected)).toEqual([false, true]);
    expect(entries(list).every((e) => !("selected" in e.row))).toBe(true);
  });
});
