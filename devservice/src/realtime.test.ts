// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { delay, TestService, type ChatJson, type MessageJson, type UserJson } from "../test/harness";

let t: TestService;
beforeAll(async () => {
  t = await TestService.start();
});
afterAll(() => t.close());
beforeEach(async () => {
  await t.call("POST", "/__control/reset");
});

describe("realtime socket", () => {
  it.each([
    ["a wrong token", { type: "auth", token: "nope" }],
    ["no token", { type: "auth" }],
    ["another first frame", { type: "typing", chat_id: 5 }],
  ])("closes with 4001 unauthorized for %s", async (_name, frame) => {
    const socket = await t.socket("", false);
    socket.send(frame);
    expect(await socket.closed).toEqual({ code: 4001, reason: "unauthorized" });
  });

  it("ends a connection that sends an oversized frame and goes on serving", async () => {
    const alice = await t.session("alice");
    alice.socket.ws.send("x".repeat(200 * 1024));
    expect((await alice.socket.closed).code).toBe(1009);
    await t.session("alice");
  });

  it("refuses the socket's upgrade while a fault is set for /api/ws", async () => {
    const token = await t.login("alice");
    await t.call("POST", "/__control/faults", { body: { path: "/api/ws", status: 503, times: 1 } });
    await expect(t.socket(token)).rejects.toThrow(/503/);
    await t.socket(token);
  });

  it("answers auth with ready, and tells others when a user comes and goes", async () => {
    const bob = await t.session("bob");
    const aliceToken = await t.login("alice");
    const alice = await t.socket(aliceToken);
    const ready = alice.frames[0].data as { user: UserJson; online: number[] };
    expect(alice.frames[0].type).toBe("ready");
    expect(ready.user).toMatchObject({ nick: "alice", online: true });
    expect(ready.online).toEqual([ready.user.id, bob.id].sort());
    expect(await bob.socket.next("presence")).toEqual({ user_id: ready.user.id, online: true });

    // A second device does not announce the user again; the last one leaving does.
    const second = await t.socket(aliceToken);
    second.close();
    await second.closed;
    alice.close();
    expect(await bob.socket.next("presence")).toEqual({ user_id: ready.user.id, online: false });
    expect(bob.socket.types().filter((x) => x === "presence")).toHaveLength(2);
  });

  it("sends a new direct chat to the other side before its first message", async () => {
    const alice = await t.session("alice");
    const carol = await t.session("carol");
    const open = await t.call<ChatJson>("POST", "/api/chats/direct", {
      token: alice.token,
      body: { user_id: carol.id },
    });
    expect(open.json).toMatchObject({ kind: "direct", members: [alice.id, carol.id], last_message: null });
    // Carol does not see the empty chat yet.
    const carolChats = await t.call<ChatJson[]>("GET", "/api/chats", { token: carol.token });
    expect(carolChats.json.some((c) => c.id === open.json.id)).toBe(false);
    const again = await t.call<ChatJson>("POST", "/api/chats/direct", {
      token: alice.token,
      body: { user_id: carol.id },
    });
    expect(again.json.id).toBe(open.json.id);

    const sent = await t.call<MessageJson>("POST", `/api/chats/${open.json.id}/messages`, {
      token: alice.token,
      body: { body: "привет, @Carol", reply_to: null },
    });
    const message = await carol.socket.next<MessageJson>("message.new");
    expect(message).toEqual(sent.json);
    const types = carol.socket.types();
    expect(types.indexOf("chat.updated")).toBeGreaterThan(-1);
    expect(types.indexOf("chat.updated")).toBeLessThan(types.indexOf("message.new"));
    // The sender's own sockets get the message too.
    expect(await alice.socket.next<MessageJson>("message.new")).toEqual(sent.json);
  });

  it("passes typing on to the other members of the chat only", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const carol = await t.session("carol");
    const direct = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token })).json.find(
      (c) => c.kind === "direct",
    )!;
    alice.socket.send({ type: "typing", chat_id: direct.id });
    expect(await bob.socket.next("typing")).toEqual({ chat_id: direct.id, user_id: alice.id });
    // Not a member: carol can neither see nor fake typing in that chat.
    carol.socket.send({ type: "typing", chat_id: direct.id });
    alice.socket.send("not json");
    await delay(100);
    expect(carol.socket.types()).not.toContain("typing");
    expect(alice.socket.types()).not.toContain("typing");
    expect(bob.socket.types().filter((x) => x === "typing")).toHaveLength(1);
  });

  it("ends every socket of a session with 4001 on logout and of other sessions on a password change", async () => {
    const first = await t.session("bob");
    const second = await t.session("bob");
    const third = await t.session("bob");
    const change = await t.call("POST", "/api/password", {
      token: first.token,
      body: { old: "demo", new: "new-password-1" },
    });
    expect(change.status).toBe(200);
    expect(await second.socket.closed).toEqual({ code: 4001, reason: "unauthorized" });
    expect(await third.socket.closed).toEqual({ code: 4001, reason: "unauthorized" });
    expect((await t.call("GET", "/api/me", { token: second.token })).status).toBe(401);
    expect((await t.call("GET", "/api/me", { token: first.token })).status).toBe(200);
    expect((await t.call("POST", "/api/logout", { token: first.token })).status).toBe(200);
    expect(await first.socket.closed).toEqual({ code: 4001, reason: "unauthorized" });
    expect((await t.call("GET", "/api/me", { token: first.token })).status).toBe(401);
    await t.login("bob", "new-password-1");
  });

  it("a logout just before a reset leaves the sockets of the sessions made after it open", async () => {
    // After a reset session numbers start again: the session made next carries the ended one's number.
    const ended = await t.session("alice");
    expect((await t.call("POST", "/api/logout", { token: ended.token })).status).toBe(200);
    await t.call("POST", "/__control/reset");
    const fresh = await t.session("alice");
    // Longer than the logout's grace before it closes a socket left open.
    await delay(600);
    expect(fresh.socket.ws.readyState).toBe(fresh.socket.ws.OPEN);
    expect((await t.call("GET", "/api/me", { token: fresh.token })).status).toBe(200);
  });

  it("lets the control interface inject events and drop sockets", async () => {
    const alice = await t.session("alice");
    const inject = await t.call("POST", "/__control/inject", {
      body: { user: "alice", type: "call.ended", data: { id: 7 } },
    });
    expect(inject.json).toEqual({ delivered: 1 });
    expect(await alice.socket.next("call.ended")).toEqual({ id: 7 });
    await t.call("POST", "/__control/close", { body: { user: alice.id, code: 1006 } });
    expect((await alice.socket.closed).code).toBe(1006);
    const other = await t.session("alice");
    await t.call("POST", "/__control/close", { body: { user: "alice", code: 4001, reason: "unauthorized" } });
    expect(await other.socket.closed).toEqual({ code: 4001, reason: "unauthorized" });
  });
});
