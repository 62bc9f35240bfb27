// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { TestService, type ChatJson, type ErrorJson, type MessageJson } from "../../test/harness";

let t: TestService;
beforeAll(async () => {
  t = await TestService.start();
});
afterAll(() => t.close());
beforeEach(async () => {
  await t.call("POST", "/__control/reset");
});

interface CallJson {
  id: number;
  chat_id: number;
  state: string;
  caller_id: number;
  callee_id: number;
  answered_at: number | null;
}

interface JoinReply {
  call?: CallJson;
  join: { url: string; token: string };
}

describe("calls", () => {
  it("rings the callee, refuses a third caller as busy, and ends with a call record in the chat", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const carol = await t.session("carol");
    const direct = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token })).json.find(
      (c) => c.kind === "direct",
    )!;
    const placed = await t.call<JoinReply>("POST", `/api/chats/${direct.id}/call`, { token: alice.token });
    expect(placed.json.call).toMatchObject({
      state: "ringing",
      caller_id: alice.id,
      callee_id: bob.id,
      answered_at: null,
    });
    expect(placed.json.join.url).toMatch(/^wss:\/\//);
    const ring = await bob.socket.next<{ call: CallJson; from: { id: number } }>("call.ring");
    expect([ring.call.id, ring.from.id]).toEqual([placed.json.call!.id, alice.id]);

    const bobCarol = (await t.call<ChatJson[]>("GET", "/api/chats", { token: carol.token })).json.find(
      (c) => c.kind === "direct",
    )!;
    const busy = await t.call<ErrorJson>("POST", `/api/chats/${bobCarol.id}/call`, { token: carol.token });
    expect([busy.status, busy.json.error]).toEqual([409, "busy"]);

    const callId = placed.json.call!.id;
    expect((await t.call("POST", `/api/calls/${callId}/accept`, { token: alice.token })).status).toBe(403);
    const accepted = await t.call<JoinReply>("POST", `/api/calls/${callId}/accept`, { token: bob.token });
    expect(accepted.json.call).toMatchObject({ id: callId, state: "active" });
    expect(await alice.socket.next<CallJson>("call.updated")).toMatchObject({ id: callId, state: "active" });
    const overview = await t.call<{ direct: CallJson | null }>("GET", "/api/calls", { token: bob.token });
    expect(overview.json.direct?.id).toBe(callId);

    await t.call("POST", `/api/calls/${callId}/hangup`, { token: bob.token });
    expect(await alice.socket.next("call.ended")).toEqual({ id: callId });
    const record = await alice.socket.next<MessageJson>("message.new", (m) => m.kind === "call");
    expect(JSON.parse(record.body)).toMatchObject({ result: "completed" });
    expect((await t.call<{ direct: null }>("GET", "/api/calls", { token: alice.token })).json.direct).toBeNull();
  });

  it.each([
    ["the callee declines", "bob", "decline", "declined"],
    ["the caller gives up", "alice", "hangup", "cancelled"],
  ])("records a ringing call that %s", async (_name, who, action, result) => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const direct = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token })).json.find(
      (c) => c.kind === "direct",
    )!;
    const placed = await t.call<JoinReply>("POST", `/api/chats/${direct.id}/call`, { token: alice.token });
    const token = who === "bob" ? bob.token : alice.token;
    await t.call("POST", `/api/calls/${placed.json.call!.id}/${action}`, { token });
    const record = await bob.socket.next<MessageJson>("message.new", (m) => m.kind === "call");
    expect(JSON.parse(record.body)).toEqual({ result, duration_ms: 0 });
  });

  it("joins a group's voice room and tells the members who is in it", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const group = (await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token })).json.find(
      (c) => c.kind === "group",
    )!;
    const joined = await t.call<JoinReply>("POST", `/api/chats/${group.id}/call`, { token: alice.token });
    expect(joined.json.call).toBeUndefined();
    expect(joined.json.join.token).not.toBe("");
    expect(await bob.socket.next("voice.updated")).toEqual({ chat_id: group.id, users: [alice.id] });
    const overview = await t.call<{ voice: { chat_id: number; users: number[] }[] }>("GET", "/api/calls", {
      token: bob.token,
    });
    expect(overview.json.voice).toEqual([{ chat_id: group.id, users: [alice.id] }]);
  });
});
