import { describe, expect, it } from "vitest";
import { ApiError } from "../../service/api";
import type { Message } from "../../service/types";
import { build, chat, msg, settle, user, type Built } from "./testkit";
import { isLostAnswer, type UnsureSend } from "./unsureSend";

// A send whose answer was lost: found again, or known to be missing, without a second copy.

const ME = 1;

function running(status: "online" | "offline"): { b: Built; send: UnsureSend } {
  const b = build();
  b.store.set({
    status,
    me: user(ME, "alice"),
    chats: { 5: chat(5, { last_message: msg(10, 5, 2) }) },
    messages: { 5: { list: [msg(10, 5, 2)], hasMore: false, loading: false } },
  });
  const send = b.c.beforeSend(5, "привет", null);
  if (!send) throw new Error("no send");
  return { b, send };
}

describe("lost answers", () => {
  it.each([
    ["no reply at all", new ApiError(0, "network"), true],
    ["an HTTP error", new ApiError(500, "internal"), false],
    ["an HTTP error without a body", new ApiError(502, "http_502"), false],
    ["a cancelled upload", new ApiError(0, "cancelled"), false],
    ["something else", new Error("network"), false],
  ])("%s counts as lost: %s", (_label, failure, lost) => expect(isLostAnswer(failure)).toBe(lost));

  it("the service's own event settles it as stored, before or after the failure", async () => {
    const { b, send } = running("online");
    b.svc.on("GET /api/chats/5/messages", () => new Promise(() => {})); // the check hangs
    const early = running("online");
    early.b.c.onEvent({ type: "message.new", data: msg(11, 5, ME, "привет") });
    await expect(early.b.c.settleUnsureSend(early.send)).resolves.toMatchObject({ id: 11 });

    const settled = b.c.settleUnsureSend(send);
    b.c.onEvent({ type: "message.new", data: msg(12, 5, ME, "другое") });
    b.c.onEvent({ type: "message.new", data: msg(13, 5, 2, "привет") });
    b.c.onEvent({ type: "message.new", data: msg(14, 5, ME, "привет") });
    await expect(settled).resolves.toMatchObject({ id: 14 });
  });

  it("once the connection is back the newest page tells: stored (taken in once) or not stored", async () => {
    const { b, send } = running("offline");
    let stored = true;
    b.svc.on("GET /api/chats/5/messages", () => (stored ? [msg(11, 5, ME, "привет"), msg(10, 5, 2)] : [msg(10, 5, 2)]));
    const first = b.c.settleUnsureSend(send);
    await settle();
    expect(b.svc.paths("GET")).toEqual([]); // nothing asked while offline
    b.store.set({ status: "online" });
    await expect(first).resolves.toMatchObject({ id: 11 });
    expect(b.store.get().messages[5].list.map((m) => m.id)).toEqual([10, 11]);

    const again = running("online");
    stored = false;
    again.b.svc.on("GET /api/chats/5/messages", () => [msg(10, 5, 2), msg(9, 5, ME, "привет")]);
    await expect(again.b.c.settleUnsureSend(again.send)).resolves.toBeNull();
  });

  it("a check that gets no answer either waits for the next return of the connection", async () => {
    const { b, send } = running("online");
    let down = true;
    b.svc.on("GET /api/chats/5/messages", () => {
      if (down) throw new TypeError("Failed to fetch");
      return [msg(11, 5, ME, "привет")];
    });
    let result: unknown = "pending";
    void b.c.settleUnsureSend(send).then((m) => (result = m));
    await settle();
    expect(result).toBe("pending");
    down = false;
    b.store.set({ status: "offline" });
    b.store.set({ status: "online" });
    await settle();
    expect(result).toMatchObject({ id: 11 });
  });
});

describe("lost upload answers", () => {
  const picture = { kind: "image", caption: "вид", w: 640, h: 480 } as const;
  const document = { kind: "file", name: "отчёт.pdf", size: 1234 } as const;
  const stored = (kind: "image" | "file", body: object, extra: Partial<Message> = {}) =>
    msg(11, 5, ME, JSON.stringify(body), { kind, ...extra });
  const imageBody = { file: "f1", caption: "вид", w: 640, h: 480 };
  const fileBody = { file: "f2", name: "отчёт.pdf", size: 1234, mime: "application/pdf" };

  it.each([
    ["the image with its caption and size", picture, stored("image", imageBody), true],
    ["an image with another caption", picture, stored("image", { ...imageBody, caption: "" }), false],
    ["an image of another size", picture, stored("image", { ...imageBody, w: 641 }), false],
    ["a text with the caption", picture, msg(11, 5, ME, "вид"), false],
    ["an image from someone else", picture, stored("image", imageBody, { sender_id: 2 }), false],
    ["an image replying to a message", picture, stored("image", imageBody, { reply_to: 10 }), false],
    ["the file with its name and size", document, stored("file", fileBody), true],
    ["a file of another size", document, stored("file", { ...fileBody, size: 1235 }), false],
    ["a file with another name", document, stored("file", { ...fileBody, name: "отчёт (1).pdf" }), false],
    ["a file whose body does not parse", document, stored("file", {}, { body: "{" }), false],
  ])("%s arriving by event settles it: %s", async (_label, upload, arriving, settles) => {
    const { b } = running("online");
    b.svc.on("GET /api/chats/5/messages", () => new Promise(() => {})); // the check hangs
    const send = b.c.beforeUpload(5, upload, null);
    if (!send) throw new Error("no send");
    let result: unknown = "pending";
    void b.c.settleUnsureSend(send).then((m) => (result = m));
    b.c.onEvent({ type: "message.new", data: arriving });
    await settle();
    expect(result).toEqual(settles ? arriving : "pending");
  });

  it("the newest page finds a stored upload once the connection is back", async () => {
    const { b } = running("offline");
    const copy = stored("file", fileBody);
    b.svc.on("GET /api/chats/5/messages", () => [copy, msg(10, 5, 2)]);
    const send = b.c.beforeUpload(5, document, null);
    if (!send) throw new Error("no send");
    const settled = b.c.settleUnsureSend(send);
    b.store.set({ status: "online" });
    await expect(settled).resolves.toEqual(copy);
    expect(b.store.get().messages[5].list.map((m) => m.id)).toEqual([10, 11]);
  });
});
