import { describe, expect, it } from "vitest";
import type { Message } from "../service/types";
import { callRecordText } from "./callText";
import { gifBoxSize, imageBoxSize } from "./pictureBox";

describe("picture box", () => {
  it.each([
    [4000, 1000, 360, 90],
    [1000, 4000, 80, 320],
    [10, 10, 80, 60],
    [360, 320, 360, 320],
    [300, 200, 300, 200],
    [721, 100, 360, 60], // the height 49.9 takes the minimum
    [1000, 0, 360, 60],
    [0, 1000, 80, 320],
    [0, 0, 80, 60],
    [undefined, 500, 80, 320],
    [Number.NaN, -4, 80, 60],
    [725, 145, 360, 72], // 145 × 360/725 = 72.0
    [1000, 125, 360, 60],
    [640, 530, 360, 298], // 530 × 0.5625 = 298.125
    [1440, 1010, 360, 253], // 1010 × 0.25 = 252.5 → 253 (halves upward)
  ])("%s × %s → %i × %i", (w, h, width, height) => {
    expect(imageBoxSize(w, h)).toEqual({ width, height });
  });
});

describe("GIF box", () => {
  it.each([
    [600, 200, 300, 100],
    [200, 520, 100, 260],
    [100, 50, 100, 50],
    [301, 100, 300, 100], // 100 × 300/301 = 99.67 → 100
    [600, 201, 300, 101], // 100.5 → 101
  ])("%i × %i → %i × %i", (w, h, width, height) => {
    expect(gifBoxSize(w, h)).toEqual({ width, height });
  });
});

describe("call record text", () => {
  const call = (body: string): Message => ({
    id: 1,
    chat_id: 1,
    sender_id: 1,
    kind: "call",
    body,
    created_at: 0,
    deleted: false,
    reply_to: null,
    reactions: {},
  });
  it.each([
    ['{"result":"completed","duration_ms":65000}', "Исходящий звонок · 1:05", "Входящий звонок · 1:05"],
    ['{"result":"missed","duration_ms":0}', "Без ответа", "Пропущенный звонок"],
    ['{"result":"declined","duration_ms":0}', "Звонок отклонён", "Отклонённый звонок"],
    ['{"result":"cancelled","duration_ms":0}', "Звонок отменён", "Пропущенный звонок"],
    ['{"result":"lost"}', "Звонок прервался", "Звонок прервался"],
    ["{}", "Звонок прервался", "Звонок прервался"],
    ["not json", "Звонок", "Звонок"],
  ])("%s", (body, mine, theirs) => {
    expect(callRecordText(call(body), true)).toBe(mine);
    expect(callRecordText(call(body), false)).toBe(theirs);
  });
});
