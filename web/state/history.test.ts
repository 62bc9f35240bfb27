import { describe, expect, it } from "vitest";
import type { Message } from "../service/types";
import { BRANCH_SIZE, LEAF_SIZE, historyOf, loadedMessages, MessageHistory } from "./history";
import { mergeById } from "./mergeById";

const msg = (id: number, body = "m" + id): Message => ({
  id,
  chat_id: 1,
  sender_id: 2,
  kind: "text",
  body,
  created_at: id * 1000,
  deleted: false,
  reply_to: null,
  reactions: {},
});

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

type Step = { append: number[] } | { page: number[] } | { replace: number[] } | { remove: number[] };

/** The records a step puts in, made once so that both sides hold the same objects. */
function records(step: Step, tag: string): Message[] {
  if ("remove" in step) return [];
  return ("append" in step ? step.append : "page" in step ? step.page : step.replace).map((id) => msg(id, tag));
}

/** The same step on the plain list: merge by id, or drop the ids. */
function model(list: Message[], step: Step, put: Message[]): Message[] {
  if ("remove" in step) return list.filter((m) => !step.remove.includes(m.id));
  return mergeById(list, put);
}

function apply(history: MessageHistory, step: Step, put: Message[]): MessageHistory {
  if ("remove" in step) return step.remove.reduce((h, id) => h.remove(id), history);
  if ("append" in step) return put.reduce((h, m) => h.upsert(m), history);
  return history.merge(put);
}

const big = LEAF_SIZE * BRANCH_SIZE * 2 + 7; // three levels of inner nodes

const cases: { name: string; start: number[]; steps: Step[] }[] = [
  { name: "appends into an empty history", start: [], steps: [{ append: range(1, 100) }] },
  { name: "appends past two levels of chunks", start: [], steps: [{ append: range(1, big) }] },
  {
    name: "older pages prepended",
    start: range(1000, 1050),
    steps: [{ page: range(950, 1000) }, { page: range(900, 950) }, { page: range(1, 900) }],
  },
  {
    name: "a page that overlaps and one with a gap",
    start: range(100, 200),
    steps: [{ page: range(80, 120) }, { page: range(10, 20) }],
  },
  {
    name: "records replaced at both ends and inside",
    start: range(1, big),
    steps: [{ replace: [1, big - 1, 500, LEAF_SIZE, LEAF_SIZE + 1] }],
  },
  {
    name: "removals at both ends, inside, and of missing ids",
    start: range(1, 300),
    steps: [{ remove: [1, 299, 150, 7777] }, { append: [400, 401] }],
  },
  {
    name: "everything removed, then appended again",
    start: range(1, 70),
    steps: [{ remove: range(1, 70) }, { append: [5, 6] }],
  },
  {
    name: "a leaf emptied in the middle",
    start: range(1, 200),
    steps: [{ remove: range(40, 80) }, { page: range(50, 60) }],
  },
  {
    name: "inserts out of order into full chunks",
    start: range(1, 2000).map((i) => i * 2),
    steps: [{ page: range(0, 300).map((i) => i * 13 + 1) }],
  },
  { name: "a page holding one id twice, the later wins", start: range(1, 10), steps: [{ page: [3, 50, 3, 0] }] },
];

describe("MessageHistory against a plain list", () => {
  it.each(cases)("$name", ({ start, steps }) => {
    let list = start.map((id) => msg(id));
    let history = MessageHistory.of(list);
    const versions: [MessageHistory, Message[]][] = [[history, list]];
    steps.forEach((step, n) => {
      const put = records(step, "step" + n);
      list = model(list, step, put);
      history = apply(history, step, put);
      versions.push([history, list]);
    });
    for (const [h, l] of versions) {
      // Every version, the earlier ones included, still holds exactly its own list.
      expect(h.length).toBe(l.length);
      expect(h.toArray()).toEqual(l);
      expect([...h]).toEqual(l);
      expect(l.every((m, i) => h.at(i) === m)).toBe(true);
      expect(h.at(-1)).toBeUndefined();
      expect(h.at(l.length)).toBeUndefined();
      expect(h.first()).toBe(l[0]);
      expect(h.last()).toBe(l[l.length - 1]);
      expect(l.every((m, i) => h.indexOf(m.id) === i)).toBe(true);
      expect(h.indexOf(-5)).toBe(-1);
      const mid = l.length >> 1;
      expect(h.slice(mid - 40, mid + 3)).toEqual(l.slice(Math.max(0, mid - 40), mid + 3));
    }
  });

  it("keeps a removal of a missing id and an empty merge as the same history", () => {
    const h = MessageHistory.of(range(1, 50).map((id) => msg(id)));
    expect(h.remove(999)).toBe(h);
    expect(h.merge([])).toBe(h);
  });

  it("rejects a replacement outside the history", () => {
    expect(() => MessageHistory.of([msg(1)]).replaceAt(1, msg(2))).toThrow(RangeError);
  });
});

describe("a chat's entry", () => {
  it("reads the same history whether written by the controller or set as a plain list", () => {
    const list = range(1, 80).map((id) => msg(id));
    const plain = { list, hasMore: true, loading: false };
    expect(historyOf(plain)).toBe(historyOf(plain));
    expect(historyOf(plain).toArray()).toEqual(list);
    const held = historyOf(plain).upsert(msg(80));
    const entry = loadedMessages(held, true, false);
    expect(historyOf(entry)).toBe(held);
    expect(entry.list).toBe(entry.list);
    expect(entry.list.map((m) => m.id)).toEqual(range(1, 81));
    // A copy made by spreading is a plain entry again, read through its list.
    const spread = { ...entry, list: list.slice(0, 3) };
    expect(historyOf(spread).toArray()).toEqual(list.slice(0, 3));
  });
});

describe("the timeline, the order the list shows", () => {
  /** A message written at `at` seconds. */
  const at = (id: number, seconds: number, body = "m" + id): Message => ({
    ...msg(id, body),
    created_at: seconds * 1000,
  });
  const ids = (h: MessageHistory) => Array.from({ length: h.timeline.length }, (_, i) => h.timeline.at(i)?.id);
  const noise = range(1_000_000_000, 1_000_000_000 + big).map((id, i) => at(id, 100 + i));

  it.each<[string, (h: MessageHistory) => MessageHistory, (number | undefined)[]]>([
    ["ids in time order: the order of ids", (h) => h.upsert(at(4, 40)), [1, 2, 3, 4]],
    ["a low id written after higher ones comes last", (h) => h.upsert(at(5, 100)).upsert(at(4, 200)), [1, 2, 3, 5, 4]],
    [
      "an older page after that goes first",
      (h) =>
        h
          .upsert(at(5, 100))
          .upsert(at(4, 200))
          .merge([at(0, 0)]),
      [0, 1, 2, 3, 5, 4],
    ],
    ["a changed record keeps its place", (h) => h.upsert(at(9, 100)).upsert(at(2, 20, "edited")), [1, 2, 3, 9]],
    ["a removed one leaves both orders", (h) => h.upsert(at(9, 5)).upsert(at(4, 50)).remove(2), [9, 1, 3, 4]],
    [
      "ids out of step with time, none newer below: by id",
      (h) => h.upsert(at(9, 5)).merge([at(0, 1)]),
      [0, 1, 2, 3, 9],
    ],
    ["the same time: by id", (h) => h.upsert(at(7, 30)).upsert(at(6, 30)), [1, 2, 3, 6, 7]],
  ])("%s", (_name, change, expected) => {
    const after = change(MessageHistory.of([at(1, 10), at(2, 20), at(3, 30)]));
    expect(ids(after)).toEqual(expected);
    // The store's own order stays by id, and every message is found by id in both.
    expect(after.slice().map((m) => m.id)).toEqual([...(expected as number[])].sort((a, b) => a - b));
    for (const [i, id] of expected.entries()) expect(after.timeline.indexOf(id as number)).toBe(i);
  });

  it("puts a new message last after a burst of thousands with far higher ids, and finds the rows around it", () => {
    let h = MessageHistory.of([at(1, 10), at(2, 20)]);
    for (const m of noise) h = h.upsert(m);
    h = h.upsert(at(3, 100_000, "настоящее"));
    const line = h.timeline;
    expect(line.length).toBe(noise.length + 3);
    expect(line.at(line.length - 1)?.body).toBe("настоящее");
    expect(line.bound(noise[10])).toBe(12);
    expect(line.bound(noise[10], true)).toBe(13);
    expect(h.last()?.id).toBe(noise[noise.length - 1].id);
  });

  it.each([
    ["a clock a little out of step: each a few places", (i: number) => i * 90 + ((i * 37) % 5) * 60],
    ["time running backwards all along", (i: number) => -i],
  ])("keeps a page by id, and sorts it all by time once a newer one comes below: %s", (_name, seconds) => {
    const list = range(10, big).map((id) => at(id, seconds(id)));
    const page = MessageHistory.of(list);
    expect(ids(page)).toEqual(range(10, big));
    const turned = page.upsert(at(1, 1e9));
    const byTime = [...list].sort((a, b) => a.created_at - b.created_at || a.id - b.id).map((m) => m.id);
    expect(ids(turned)).toEqual([...byTime, 1]);
  });

  it("shares the history itself as long as time and ids agree", () => {
    const h = MessageHistory.of(range(1, big).map((id) => msg(id)));
    expect(ids(h)).toEqual(range(1, big));
    expect(h.timeline.at(5)).toBe(h.at(5));
  });
});
