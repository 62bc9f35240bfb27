// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { delay, TestService, type ChatJson, type ErrorJson } from "../../test/harness";

let t: TestService;
beforeAll(async () => {
  t = await TestService.start();
});
afterAll(() => t.close());
beforeEach(async () => {
  await t.call("POST", "/__control/reset");
});

async function chatOf(token: string, chatId: number): Promise<ChatJson> {
  const list = await t.call<ChatJson[]>("GET", "/api/chats", { token });
  const chat = list.json.find((c) => c.id === chatId);
  if (!chat) throw new Error(`chat ${chatId} not listed`);
  return chat;
}

describe("read marks and unread counts", () => {
  it("counts messages from others after the read mark, and a read mark clears them for every device", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const aliceOther = await t.socket(alice.token);
    const group = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token })).json.find(
      (c) => c.kind === "group",
    )!;
    await t.say(bob.token, group.id, "раз");
    const m2 = await t.say(bob.token, group.id, "два");
    await t.say(alice.token, group.id, "моё");
    const afterOwn = await chatOf(alice.token, group.id);
    // The user's own message reads the chat up to it.
    expect(afterOwn.unread).toBe(0);
    expect(afterOwn.last_read).toBeGreaterThan(m2.id);

    const m3 = await t.say(bob.token, group.id, "три");
    expect((await chatOf(alice.token, group.id)).unread).toBe(1);

    const read = await t.call("POST", `/api/chats/${group.id}/read`, {
      token: alice.token,
      body: { message_id: m3.id },
    });
    expect(read.status).toBe(200);
    const expected = { chat_id: group.id, user_id: alice.id, message_id: m3.id };
    expect(await bob.socket.next("read", (d) => d.user_id === alice.id)).toEqual(expected);
    expect(await aliceOther.next("read", (d) => d.user_id === alice.id)).toEqual(expected);
    const chat = await chatOf(alice.token, group.id);
    expect([chat.unread, chat.last_read, chat.reads[String(alice.id)]]).toEqual([0, m3.id, m3.id]);
    expect((await chatOf(bob.token, group.id)).reads[String(alice.id)]).toBe(m3.id);
  });

  it("never moves a read mark back, and says nothing when it did not move", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const direct = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token })).json.find(
      (c) => c.kind === "direct",
    )!;
    const old = direct.last_message!;
    const latest = await t.say(bob.token, direct.id, "новое");
    await t.call("POST", `/api/chats/${direct.id}/read`, { token: alice.token, body: { message_id: latest.id } });
    await bob.socket.next("read", (d) => d.message_id === latest.id);
    await t.call("POST", `/api/chats/${direct.id}/read`, { token: alice.token, body: { message_id: old.id } });
    await t.call("POST", `/api/chats/${direct.id}/read`, { token: alice.token, body: { message_id: latest.id } });
    await delay(100);
    expect(bob.socket.frames.filter((f) => f.type === "read")).toHaveLength(1);
    expect((await chatOf(alice.token, direct.id)).last_read).toBe(latest.id);
  });

  it("does not count deleted messages as unread", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const direct = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token })).json.find(
      (c) => c.kind === "direct",
    )!;
    const start = direct.unread;
    const gone = await t.say(bob.token, direct.id, "ой, не то");
    expect((await chatOf(alice.token, direct.id)).unread).toBe(start + 1);
    await t.call("DELETE", `/api/messages/${gone.id}`, { token: bob.token });
    expect((await chatOf(alice.token, direct.id)).unread).toBe(start);
  });

  it.each([
    ["a message of another chat", (other: number) => ({ message_id: other }), "bad_message"],
    ["a message that does not exist", () => ({ message_id: 999999 }), "bad_message"],
    ["no message id", () => ({}), "bad_request"],
    ["a text id", () => ({ message_id: "5" }), "bad_request"],
  ])("refuses a read mark for %s", async (_name, body, code) => {
    const alice = await t.login("alice");
    const chats = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json;
    const direct = chats.find((c) => c.kind === "direct")!;
    const group = chats.find((c) => c.kind === "group")!;
    const reply = await t.call<ErrorJson>("POST", `/api/chats/${direct.id}/read`, {
      token: alice,
      body: body(group.last_message!.id),
    });
    expect([reply.status, reply.json.error]).toEqual([400, code]);
  });
});
