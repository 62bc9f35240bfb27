import { describe, expect, it } from "vitest";
import type { CallState, Participant } from "../state/types";
import {
  callShortcut,
  callStatus,
  callTitle,
  litBars,
  memberTitle,
  mutedTitle,
  popupPosition,
  speakerTitle,
} from "./callView";
import { newCallState } from "./callModel";
import { meterLevel, recordingFailure } from "./soundCheck";
import { ApiError } from "../service/api";

const call = (fields: Partial<CallState> = {}): CallState => ({
  ...newCallState({ chatId: 5, kind: "direct", call: null, phase: "active" }),
  ...fields,
});
const p = (fields: Partial<Participant> = {}): Participant => ({
  id: 2,
  speaking: false,
  muted: false,
  deaf: false,
  quality: "unknown",
  ...fields,
});

describe("call bar texts", () => {
  it.each([
    [call({ phase: "outgoing" }), 0, "Вызываем…"],
    [call({ phase: "connecting" }), 0, "Соединяем…"],
    [call({ phase: "reconnecting", startedAt: 0 }), 0, "Связь прервалась, переподключаемся…"],
    [call({ startedAt: 1000 }), 1000, "0:00"],
    [call({ startedAt: 0 }), 59 * 60_000 + 59_999, "59:59"],
    [call({ startedAt: 0 }), 3600_000, "1:00:00"],
    [call({ startedAt: null }), 5000, ""],
    [call({ startedAt: 0, error: "Нет доступа к микрофону" }), 5000, "Нет доступа к микрофону"],
  ])("status of %j at %s is %s", (c, now, text) => {
    expect(callStatus(c, now)).toBe(text);
  });

  it("title: the chat's title, a voice room marked, an unknown chat as 'Звонок'", () => {
    const chats = { 6: { id: 6, kind: "group", title: "Команда", members: [1, 2] } } as never;
    expect(callTitle(call({ chatId: 6, kind: "group" }), chats, 1)).toBe("🔊 Команда");
    expect(callTitle(call({ chatId: 9 }), chats, 1)).toBe("Звонок");
  });

  it("participant titles: volume hint for others, quality line when known, 'Кто-то' when unknown", () => {
    const bob = { id: 2, nick: "bob", name: "Боб", status: "", online: true } as const;
    expect(speakerTitle(bob, p({ quality: "good" }), false)).toBe("Боб — громкость\nСвязь: хорошая");
    expect(speakerTitle(bob, p(), true)).toBe("Боб");
    expect(speakerTitle(undefined, p(), false)).toBe("Кто-то — громкость");
    expect(memberTitle(bob, undefined)).toBe("Боб");
    expect(memberTitle(bob, p({ quality: "lost" }))).toBe("Боб\nСвязь: пропала");
  });

  it("deaf wins over muted", () => {
    expect(mutedTitle(p({ deaf: true, muted: true }))).toBe("Звук выключен");
    expect(mutedTitle(p({ muted: true }))).toBe("Микрофон выключен");
    expect(mutedTitle(p())).toBeNull();
  });

  it.each([
    ["excellent", 3],
    ["good", 2],
    ["poor", 1],
    ["lost", 0],
  ] as const)("%s lights %s bars", (q, n) => expect(litBars(q)).toBe(n));

  it.each([
    [500, 100, 1000, { left: 380, top: 108 }],
    [990, 100, 1000, { left: 752, top: 108 }],
    [20, 100, 1000, { left: 8, top: 108 }],
  ])("the volume popup for x=%s stays inside the window", (x, y, width, expected) => {
    expect(popupPosition(x, y, width)).toEqual(expected);
  });

  it.each([
    [{ ctrlKey: true, shiftKey: false, key: "d" }, "mute"],
    [{ ctrlKey: true, shiftKey: true, key: "D" }, "deaf"],
    [{ ctrlKey: false, shiftKey: false, key: "d" }, null],
    [{ ctrlKey: true, shiftKey: false, key: "в" }, null],
  ])("shortcut %j is %s", (event, action) => expect(callShortcut(event)).toBe(action));
});

describe("sound check", () => {
  it.each([
    [0, 0],
    [0.001, 0],
    [0.5623, 1],
    [1, 1],
  ])("a steady level of %s shows the bar at %s", (amplitude, bar) => {
    expect(meterLevel(new Float32Array(1024).fill(amplitude))).toBeCloseTo(bar, 2);
  });

  it("-32.5 dB fills half the bar", () => {
    expect(meterLevel(new Float32Array(1024).fill(10 ** (-32.5 / 20)))).toBeCloseTo(0.5, 3);
  });

  it("failure texts: the service's code text, another error's message", () => {
    expect(recordingFailure(new ApiError(0, "network"))).toBe("Не удалось записать через сервер: Нет связи с сервером");
    expect(recordingFailure(new Error("Сервер не вернул звук"))).toBe(
      "Не удалось записать через сервер: Сервер не вернул звук",
    );
  });
});
