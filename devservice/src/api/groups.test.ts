// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { TestService, type ChatJson, type ErrorJson, type MessageJson, type TestSocket } from "../../test/harness";

let t: TestService;
beforeAll(async () => {
  t = await TestService.start();
});
afterAll(() => t.close());

interface Session {
  token: string;
  socket: TestSocket;
  id: number;
}

async function group(owner: Session, title: string, memberIds: number[]): Promise<ChatJson> {
  const reply = await t.call<ChatJson>("POST", "/api/chats/group", {
    token: owner.token,
    body: { title, member_ids: memberIds },
  });
  expect(reply.status).toBe(200);
  return reply.json;
}

describe("group owner rights", () => {
  let alice: Session, bob: Session, carol: Session;
  beforeEach(async () => {
    await t.call("POST", "/__control/reset");
    [alice, bob, carol] = await Promise.all([t.session("alice"), t.session("bob"), t.session("carol")]);
  });

  it("creates a group owned by its creator and tells every member", async () => {
    const chat = await group(alice, "  Поход  ", [bob.id, bob.id]);
    expect(chat).toMatchObject({ kind: "group", title: "Поход", owner: alice.id, members: [alice.id, bob.id] });
    const seen = await bob.socket.next<ChatJson>("chat.updated", (c) => c.id === chat.id);
    expect(seen.members).toEqual([alice.id, bob.id]);
    const alone = await group(alice, "Только я", []);
    expect(alone.members).toEqual([alice.id]);
  });

  it("refuses deleting the group and removing others to members who are not the owner", async () => {
    const chat = await group(alice, "Поход", [bob.id, carol.id]);
    const del = await t.call<ErrorJson>("DELETE", `/api/chats/${chat.id}`, { token: bob.token });
    expect([del.status, del.json.error]).toEqual([403, "not_owner"]);
    const kick = await t.call<ErrorJson>("DELETE", `/api/chats/${chat.id}/members/${carol.id}`, { token: bob.token });
    expect([kick.status, kick.json.error]).toEqual([403, "not_owner"]);
    const still = await t.call<ChatJson[]>("GET", "/api/chats", { token: carol.token });
    expect(still.json.find((c) => c.id === chat.id)?.members).toEqual([alice.id, bob.id, carol.id]);
  });

  it("lets any member add someone, who learns of the chat before its notice", async () => {
    const chat = await group(alice, "Поход", [bob.id]);
    const add = await t.call("POST", `/api/chats/${chat.id}/members`, {
      token: bob.token,
      body: { user_id: carol.id },
    });
    expect(add.status).toBe(200);
    const notice = await carol.socket.next<MessageJson>("message.new", (m) => m.chat_id === chat.id);
    expect(notice.kind).toBe("system");
    expect(JSON.parse(notice.body)).toEqual({ event: "joined", user_id: carol.id });
    expect(notice.sender_id).toBe(bob.id);
    const aboutChat = carol.socket.frames.filter((f) => {
      const d = f.data as { id?: number; chat_id?: number };
      return f.type === "chat.updated" ? d.id === chat.id : d.chat_id === chat.id;
    });
    expect(aboutChat.map((f) => f.type).slice(0, 2)).toEqual(["chat.updated", "message.new"]);
    // Adding a member twice changes nothing.
    await t.call("POST", `/api/chats/${chat.id}/members`, { token: alice.token, body: { user_id: carol.id } });
    const list = await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token });
    expect(list.json.find((c) => c.id === chat.id)?.members).toEqual([alice.id, bob.id, carol.id]);
  });

  it("lets the owner remove a member, who then loses the chat and its history", async () => {
    const chat = await group(alice, "Поход", [bob.id, carol.id]);
    const kick = await t.call("DELETE", `/api/chats/${chat.id}/members/${carol.id}`, { token: alice.token });
    expect(kick.status).toBe(200);
    expect(await carol.socket.next("chat.removed", (d) => d.chat_id === chat.id)).toEqual({ chat_id: chat.id });
    const notice = await bob.socket.next<MessageJson>("message.new", (m) => m.chat_id === chat.id);
    expect(JSON.parse(notice.body)).toEqual({ event: "removed", user_id: carol.id });
    const history = await t.call("GET", `/api/chats/${chat.id}/messages`, { token: carol.token });
    expect(history.status).toBe(404);
    const send = await t.call("POST", `/api/chats/${chat.id}/messages`, {
      token: carol.token,
      body: { body: "я ещё тут?", reply_to: null },
    });
    expect(send.status).toBe(404);
  });

  it("lets any member leave; a leaving owner hands the group to the longest member", async () => {
    const chat = await group(alice, "Поход", [bob.id, carol.id]);
    const leave = await t.call("DELETE", `/api/chats/${chat.id}/members/${alice.id}`, { token: alice.token });
    expect(leave.status).toBe(200);
    await alice.socket.next("chat.removed", (d) => d.chat_id === chat.id);
    const updated = await carol.socket.next<ChatJson>("chat.updated", (c) => c.id === chat.id && c.owner === bob.id);
    expect(updated.members).toEqual([bob.id, carol.id]);
    const notice = await carol.socket.next<MessageJson>("message.new", (m) => m.chat_id === chat.id);
    expect(JSON.parse(notice.body)).toEqual({ event: "left", user_id: alice.id });
    const del = await t.call("DELETE", `/api/chats/${chat.id}`, { token: bob.token });
    expect(del.status).toBe(200);
  });

  it("deletes the group for everyone when the owner asks", async () => {
    const chat = await group(alice, "Поход", [bob.id]);
    await t.call("POST", `/api/chats/${chat.id}/messages`, {
      token: bob.token,
      body: { body: "привет", reply_to: null },
    });
    const del = await t.call("DELETE", `/api/chats/${chat.id}`, { token: alice.token });
    expect(del.status).toBe(200);
    await bob.socket.next("chat.removed", (d) => d.chat_id === chat.id);
    await alice.socket.next("chat.removed", (d) => d.chat_id === chat.id);
    const list = await t.call<ChatJson[]>("GET", "/api/chats", { token: bob.token });
    expect(list.json.some((c) => c.id === chat.id)).toBe(false);
    expect((await t.call("GET", `/api/chats/${chat.id}/pins`, { token: alice.token })).status).toBe(404);
  });

  it("keeps group-only actions away from direct and saved chats, and chats away from outsiders", async () => {
    const chats = await t.call<ChatJson[]>("GET", "/api/chats", { token: alice.token });
    const direct = chats.json.find((c) => c.kind === "direct")!;
    const saved = chats.json.find((c) => c.kind === "saved")!;
    for (const chat of [direct, saved]) {
      const r = await t.call<ErrorJson>("POST", `/api/chats/${chat.id}/members`, {
        token: alice.token,
        body: { user_id: carol.id },
      });
      expect([r.status, r.json.error]).toEqual([400, "not_group"]);
      expect((await t.call("DELETE", `/api/chats/${chat.id}`, { token: alice.token })).status).toBe(400);
    }
    const outsider = await t.call("PATCH", `/api/chats/${direct.id}`, { token: carol.token, body: { title: "моё" } });
    expect(outsider.status).toBe(404);
  });
});
