import { describe, expect, it } from "vitest";
import { splitLinks, splitMentions, type MentionPiece, type TextPiece } from "./textTokens";

const t = (text: string): TextPiece => ({ kind: "text", text });
const l = (url: string): TextPiece => ({ kind: "link", url });

describe("splitLinks", () => {
  it.each<[string, string, TextPiece[]]>([
    ["no link", "просто текст", [t("просто текст")]],
    ["empty", "", [t("")]],
    [
      "closing bracket and dot stay plain",
      "see https://example.org/x).",
      [t("see "), l("https://example.org/x"), t(").")],
    ],
    [
      "a link ending in (2) loses only its final bracket",
      "https://en.wikipedia.org/wiki/X_(2)",
      [t(""), l("https://en.wikipedia.org/wiki/X_(2"), t(")")],
    ],
    ["trailing punctuation is given back", "http://a.io/b?!,;:\"'] x", [t(""), l("http://a.io/b"), t("?!,;:\"'] x")]],
    ["a query inside stays", "go https://a.io/?q=1&r=2#top now", [t("go "), l("https://a.io/?q=1&r=2#top"), t(" now")]],
    ["< ends a link", "https://a.io/path<b>", [t(""), l("https://a.io/path"), t("<b>")]],
    ["a scheme in capitals is no link", "HTTPS://example.org Http://x.io", [t("HTTPS://example.org Http://x.io")]],
    ["one character after // is no link", "http://a and https://ab", [t("http://a and "), l("https://ab"), t("")]],
    ["a scheme inside a word", "seehttps://x.io", [t("see"), l("https://x.io"), t("")]],
    ["two links", "https://a.io, https://b.io.", [t(""), l("https://a.io"), t(", "), l("https://b.io"), t(".")]],
    [
      "other schemes stay text",
      "javascript:alert(1) ftp://x.io mailto:a@b.c",
      [t("javascript:alert(1) ftp://x.io mailto:a@b.c")],
    ],
    [
      "Cyrillic in a path",
      "https://ru.wikipedia.org/wiki/Москва!",
      [t(""), l("https://ru.wikipedia.org/wiki/Москва"), t("!")],
    ],
  ])("%s", (_, text, pieces) => expect(splitLinks(text)).toEqual(pieces));

  it("gives the same result on repeated calls (the shared pattern keeps no position)", () => {
    const text = "a https://x.io b";
    expect(splitLinks(text)).toEqual(splitLinks(text));
  });
});

const p = (text: string): MentionPiece => ({ kind: "text", text });
const m = (text: string, me = false): MentionPiece => ({ kind: "mention", text, me });

describe("splitMentions", () => {
  it.each<[string, string, MentionPiece[]]>([
    ["a final dot stays plain", "пиши @ivan.petrov.", [p("пиши "), m("@ivan.petrov"), p(".")]],
    ["an address shows no mention", "word@ivan", [p("word@ivan")]],
    ["both candidates of @a@b", "@a@b", [m("@a"), m("@b")]],
    ["after an opening bracket", "(@anna)", [p("("), m("@anna"), p(")")]],
    ["a hyphen and underscore", "@ivan-petrov_2 ok", [m("@ivan-petrov_2"), p(" ok")]],
    ["a double dot ends the run", "@a..b", [m("@a"), p("..b")]],
    ["a trailing hyphen stays plain", "@ann- !", [m("@ann"), p("- !")]],
    ["Cyrillic letters", "привет, @Ольга!", [p("привет, "), m("@Ольга"), p("!")]],
    ["a lone @", "a @ b", [p("a @ b")]],
    ["a digit before it", "1@x", [p("1@x")]],
    ["an underscore before it", "_@x", [p("_@x")]],
    ["an email in a sentence", "mail ivan@box.ru or @ivan", [p("mail ivan@box.ru or "), m("@ivan")]],
    ["an astral letter before it", "𐐨@x", [p("𐐨@x")]],
    ["an emoji before it", "😀@x", [p("😀"), m("@x")]],
  ])("%s", (_, text, pieces) => expect(splitMentions(text)).toEqual(pieces));

  it("marks the signed-in user's nick regardless of case", () => {
    expect(splitMentions("@IVAN и @ivanov", "Ivan")).toEqual([m("@IVAN", true), p(" и "), m("@ivanov")]);
    expect(splitMentions("@ivan", null)).toEqual([m("@ivan")]);
    expect(splitMentions("@ivan", "")).toEqual([m("@ivan")]);
  });
});
