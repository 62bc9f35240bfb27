import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Page } from "playwright-core";
import type { ChatJson, MessageJson } from "../../devservice/test/harness";
import { AppHarness } from "./app";
import { eventually, openChat } from "./conversation";

// The client against a service that sends broken records or loses answers: the window, the open
// chat and the typed text stay.

let h: AppHarness;
before(async () => {
  h = await AppHarness.start();
});
after(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.reset();
});

const DRAFT = "недописанный текст";

async function group(): Promise<ChatJson> {
  const chats = (await h.service.call<ChatJson[]>("GET", "/api/chats", { token: await h.token("alice") })).json;
  const chat = chats.find((c) => c.kind === "group");
  assert.ok(chat);
  return chat;
}

async function inject(type: string, data: unknown): Promise<void> {
  const reply = await h.service.call<{ delivered: number }>("POST", "/__control/inject", { body: { user: "alice", type, data } });
  assert.ok(reply.json.delivered > 0, "alice has a socket");
}

/** Alice in the group chat with a draft typed. */
async function aliceWithDraft(): Promise<Page> {
  const page = await h.signedInPage("alice");
  await openChat(page, "Команда");
  await page.getByPlaceholder("Сообщение").fill(DRAFT);
  return page;
}

async function assertWindowWhole(page: Page, what: string): Promise<void> {
  assert.ok((await page.locator(".chat-list .chat-item").count()) >= 3, `${what}: chat list`);
  assert.equal(await page.locator(".chat-head-title").textContent(), "Команда", `${what}: open chat`);
  assert.ok((await page.locator(".messages .msg").count()) >= 3, `${what}: messages`);
  assert.equal(await page.getByPlaceholder("Сообщение").inputValue(), DRAFT, `${what}: draft`);
}

describe("malformed frames", () => {
  it("each leaves the chat list, the open chat and the draft on screen, and later frames still apply", async () => {
    const page = await aliceWithDraft();
    const chat = await group();
    const warnings: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "warning") warnings.push(m.text());
    });
    const message = chat.last_message as MessageJson;
    const frames: [string, unknown][] = [
      ["pins.updated", { chat_id: chat.id, pins: [null] }],
      ["chat.updated", { ...chat, members: "1,2,3" }],
      ["user.updated", { id: 2, nick: "bob", name: null, avatar: "", status: "", online: true }],
      ["call.ring", { call: { id: 900, chat_id: chat.id, state: "ringing", caller_id: 2, callee_id: 1 }, from: {} }],
      ["message.new", { ...message, id: "999999", body: "не должно появиться" }],
      ["message.reactions", { chat_id: chat.id, message_id: message.id, reactions: { "👍": "все" } }],
      ["read", { chat_id: chat.id, user_id: 2, message_id: null }],
      ["voice.updated", { chat_id: chat.id, users: [{}] }],
      ["presence", null],
      ["typing", { chat_id: chat.id, user_id: "2" }],
    ];
    for (const [type, data] of frames) {
      await inject(type, data);
      await eventually(async () => warnings.filter((w) => w.includes(`"${type}"`)).length, (n) => n === 1, `one warning for ${type}`);
      await assertWindowWhole(page, type);
    }
    assert.equal(await page.locator(".incoming-call, .incoming").count(), 0, "no ring from an empty caller");
    assert.equal(await page.getByText("не должно появиться").count(), 0);
    // The socket is still there and well-formed frames apply.
    await inject("message.new", { ...message, id: message.id + 1000, body: "после сбоя", reactions: {} });
    await page.locator(".messages .msg", { hasText: "после сбоя" }).waitFor();
    await assertWindowWhole(page, "after");
    await h.screenshot(page, "robust-malformed-frames");
  });

  it("a file record whose body has the wrong shape draws as a plain file; the draft and the other chats stay", async () => {
    const page = await aliceWithDraft();
    const chat = await group();
    const message = chat.last_message as MessageJson;
    // The record is well-formed; its body text is not a file body.
    await inject("message.new", { ...message, id: message.id + 1000, kind: "file", body: JSON.stringify({ file: "x", name: 5, size: -3, mime: 7 }) });
    await page.locator(".messages .msg").nth(3).waitFor();
    assert.equal(await page.locator(".region-error").count(), 0);
    await assertWindowWhole(page, "file body");
    await page.locator(".chat-list .chat-item", { hasText: "Избранное" }).first().click();
    await page.locator(".chat-head-title", { hasText: "Избранное" }).waitFor();
    await page.locator(".chat-list .chat-item", { hasText: "Команда" }).first().click();
    await page.locator(".chat-head-title", { hasText: "Команда" }).waitFor();
    assert.equal(await page.getByPlaceholder("Сообщение").inputValue(), DRAFT);
  });
});

describe("lost answers", () => {
  it("a send whose answer is lost, then Enter again, stores the message once and clears the draft", async () => {
    const page = await h.signedInPage("alice");
    await openChat(page, "Команда");
    const chat = await group();
    const path = `/api/chats/${chat.id}/messages`;
    await h.service.call("POST", "/__control/faults", { body: { path, method: "POST", drop_reply: true, times: 1 } });
    let posts = 0;
    let failed = 0;
    const isSend = (r: { method(): string; url(): string }) => r.method() === "POST" && new URL(r.url()).pathname === path;
    page.on("request", (r) => {
      if (isSend(r)) posts++;
    });
    page.on("requestfailed", (r) => {
      if (isSend(r)) failed++;
    });
    const field = page.getByPlaceholder("Сообщение");
    await field.fill("один раз");
    await field.press("Enter");
    await eventually(async () => failed, (n) => n === 1, "the answer is lost");
    await field.press("Enter");
    await field.press("Enter");
    await eventually(() => field.inputValue(), (v) => v === "", "draft cleared by the stored copy");
    assert.equal(await page.locator(".composer .error").count(), 0, "error line gone");
    const stored = (await h.service.call<MessageJson[]>("GET", `${path}?before=0&limit=50`, { token: await h.token("alice") })).json;
    assert.equal(stored.filter((m) => m.body === "один раз").length, 1);
    assert.equal(await page.locator(".messages .msg", { hasText: "один раз" }).count(), 1);
    assert.equal(posts, 1, "the text went out once");
  });

  it("an HTTP error keeps the text and Enter sends it again", async () => {
    const page = await h.signedInPage("alice");
    await openChat(page, "Команда");
    const chat = await group();
    const path = `/api/chats/${chat.id}/messages`;
    await h.service.call("POST", "/__control/faults", { body: { path, method: "POST", status: 500, error: "internal", times: 1 } });
    const field = page.getByPlaceholder("Сообщение");
    await field.fill("со второго раза");
    await field.press("Enter");
    await page.locator(".composer .error").waitFor();
    assert.equal(await field.inputValue(), "со второго раза");
    await field.press("Enter");
    await eventually(() => field.inputValue(), (v) => v === "", "sent on retry");
    const stored = (await h.service.call<MessageJson[]>("GET", `${path}?before=0&limit=50`, { token: await h.token("alice") })).json;
    assert.equal(stored.filter((m) => m.body === "со второго раза").length, 1);
  });
});
