import { describe, expect, it } from "vitest";
import type { Message } from "../../service/types";
import { createInitialState } from "../store";
import type { AppState } from "../types";
import { chatTitle, displayName, gifBody, mentionedNicks, messageText, previewText, systemText } from "./display";
import { developmentPort } from "../../settings";
import { chat, msg, user } from "./testkit";

const state: AppState = {
  ...createInitialState(),
  me: user(1, "alice"),
  users: { 1: user(1, "alice"), 2: user(2, "bob", { name: "Боб" }), 3: user(3, "carol") },
};
const sys = (body: unknown) => msg(1, 5, 2, typeof body === "string" ? body : JSON.stringify(body), { kind: "system" });
const kind = (k: Message["kind"], body: unknown) =>
  msg(1, 5, 2, typeof body === "string" ? body : JSON.stringify(body), { kind: k });

describe("displayName", () => {
  it.each([
    [user(2, "bob", { name: "Боб" }), "Боб"],
    [user(2, "bob"), "bob"],
    [undefined, "Кто-то"],
    [null, "Кто-то"],
  ])("%j reads %j", (u, expected) => expect(displayName(u)).toBe(expected));
});

describe("chatTitle", () => {
  it.each([
    ["a group", chat(5, { kind: "group", title: "Команда" }), "Команда"],
    ["the saved chat", chat(5, { kind: "saved", members: [1] }), "Избранное"],
    ["a direct chat with a named user", chat(5, { members: [1, 2] }), "Боб"],
    ["a direct chat with a user without name", chat(5, { members: [3, 1] }), "carol"],
    ["a direct chat whose other member is unknown", chat(5, { members: [1, 99] }), "Кто-то"],
    ["a direct chat without another member", chat(5, { members: [1] }), "Кто-то"],
  ])("%s", (_name, c, expected) => expect(chatTitle(c, 1, state)).toBe(expected));
});

describe("messageText", () => {
  it.each([
    ["text", kind("text", "привет"), "привет"],
    ["image with caption", kind("image", { file: "f", caption: "подпись", w: 1, h: 1 }), "подпись"],
    ["image without caption", kind("image", { file: "f", w: 1, h: 1 }), ""],
    ["image with a broken body", kind("image", "{oops"), ""],
    ["file", kind("file", { name: "a.txt" }), ""],
    ["gif", kind("gif", { url: "https://x/", w: 1, h: 1, title: "t" }), ""],
  ])("%s", (_name, m, expected) => expect(messageText(m)).toBe(expected));
});

describe("systemText", () => {
  it.each([
    ["joined, the signed-in user", { event: "joined", user_id: 1 }, "Тебя добавили в группу"],
    ["joined, another user", { event: "joined", user_id: 2 }, "Боб теперь в группе"],
    ["joined, an unknown user", { event: "joined", user_id: 9 }, "Кто-то теперь в группе"],
    ["left", { event: "left", user_id: 3 }, "carol покидает группу"],
    ["left, the signed-in user", { event: "left", user_id: 1 }, "alice покидает группу"],
    ["removed", { event: "removed", user_id: 2 }, "Боб больше не в группе"],
    ["another event", { event: "renamed", user_id: 2 }, "Изменения в группе"],
    ["no user_id", { event: "joined" }, "Изменения в группе"],
    ["a body that cannot be parsed", "{not json", "Изменения в группе"],
    ["a body that is not a record", "[1,2]", "Изменения в группе"],
  ])("%s", (_name, body, expected) => expect(systemText(sys(body), state)).toBe(expected));
});

describe("previewText", () => {
  it.each([
    ["nothing", null, ""],
    ["text", kind("text", "<i>как есть</i>"), "<i>как есть</i>"],
    ["system", sys({ event: "left", user_id: 2 }), "Боб покидает группу"],
    ["gif", kind("gif", { url: "https://x/", w: 1, h: 1 }), "GIF"],
    ["file", kind("file", { file: "f", name: "отчёт.pdf", size: 1, mime: "" }), "📎 отчёт.pdf"],
    ["file with a broken body", kind("file", "nope"), "📎 Файл"],
    ["image with caption", kind("image", { file: "f", caption: "море", w: 1, h: 1 }), "🖼 море"],
    ["image without caption", kind("image", { file: "f", caption: "", w: 1, h: 1 }), "🖼 Фото"],
    ["call completed", kind("call", { result: "completed", duration_ms: 5 }), "Звонок"],
    ["call missed", kind("call", { result: "missed", duration_ms: 0 }), "Пропущенный звонок"],
    ["call declined", kind("call", { result: "declined", duration_ms: 0 }), "Звонок отменён"],
    ["call cancelled", kind("call", { result: "cancelled", duration_ms: 0 }), "Звонок отменён"],
    ["call with a broken body", kind("call", "?"), "Звонок"],
  ])("%s", (_name, m, expected) => expect(previewText(m, state)).toBe(expected));
});

describe("gifBody", () => {
  const gif = (body: unknown) => kind("gif", body);
  it.each([
    ["the provider's domain", { url: "https://media.tenor.test/a.gif", w: 10, h: 5, title: "" }, true],
    ["the bare domain", { url: "https://tenor.test/a.gif", w: 10, h: 5, title: "" }, true],
    ["a deeper subdomain", { url: "https://c-1.media.tenor.test/a.gif", w: 10, h: 5, title: "" }, true],
    ["plain http", { url: "http://media.tenor.test/a.gif", w: 10, h: 5 }, false],
    ["a look-alike domain", { url: "https://eviltenor.test/a.gif", w: 10, h: 5 }, false],
    ["the domain as a subdomain elsewhere", { url: "https://tenor.test.evil.example/a.gif", w: 10, h: 5 }, false],
    ["upper-case labels", { url: "https://MEDIA.tenor.test/a.gif", w: 10, h: 5 }, false],
    ["no slash after the domain", { url: "https://tenor.test", w: 10, h: 5 }, false],
    ["a credential part", { url: "https://tenor.test@evil.example/", w: 10, h: 5 }, false],
    ["zero width", { url: "https://tenor.test/a.gif", w: 0, h: 5 }, false],
    ["no height", { url: "https://tenor.test/a.gif", w: 5 }, false],
    ["a broken body", "nope", false],
  ])("%s", (_name, body, ok) => {
    const result = gifBody(gif(body), "tenor.test");
    expect(result !== null).toBe(ok);
  });

  // A development build also admits the dev service's port, where it serves the provider's pictures.
  it.each([
    ["release: another port", "https://tenor.test:8443/a.gif", null, false],
    ["release: the default port written out", "https://tenor.test:443/a.gif", null, false],
    ["development: the dev service's port", "https://tenor.test:8443/a.gif", "8443", true],
    ["development: a subdomain on that port", "https://media.tenor.test:8443/a.gif", "8443", true],
    ["development: no port", "https://tenor.test/a.gif", "8443", true],
    ["development: another port", "https://tenor.test:9443/a.gif", "8443", false],
    ["development: a longer port", "https://tenor.test:84430/a.gif", "8443", false],
    ["development: a look-alike domain", "https://eviltenor.test:8443/a.gif", "8443", false],
  ])("%s", (_name, url, port, ok) => {
    expect(gifBody(gif({ url, w: 10, h: 5, title: "" }), "tenor.test", port) !== null).toBe(ok);
  });
});

describe("developmentPort", () => {
  it.each([
    ["localhost:8443", "8443"],
    ["localhost", null],
    ["chat.example.com:8443", null],
    ["localhost.example.com:8443", null],
    ["", null],
  ])("%j", (host, port) => expect(developmentPort(host)).toBe(port));
});

describe("mentionedNicks", () => {
  it.each([
    ["", []],
    ["без упоминаний", []],
    ["@bob и @Alice, и @bob", ["bob", "alice", "bob"]],
    ["@bob.", ["bob"]],
    ["@bob...-", ["bob"]],
    ["@b.o.b", ["b.o.b"]],
    ["a@bob", []],
    ["1@bob", []],
    ["_@bob", []],
    ["-@bob", ["bob"]],
    ["@x", []],
    ["@xy", ["xy"]],
    ["@" + "z".repeat(40), ["z".repeat(32)]],
    ["@Вася, @ПЕТЯ!", ["вася", "петя"]],
    ["\n@bob\n", ["bob"]],
    ["@bob@carol", ["bob"]],
  ])("%j", (text, expected) => expect(mentionedNicks(text)).toEqual(expected));
});
