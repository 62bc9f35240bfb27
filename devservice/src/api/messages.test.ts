// @vitest-environment node
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { REPO_ROOT } from "../server";
import { TestService, type ChatJson, type ErrorJson, type MessageJson } from "../../test/harness";

let t: TestService;
beforeAll(async () => {
  t = await TestService.start();
});
afterAll(() => t.close());
beforeEach(async () => {
  await t.call("POST", "/__control/reset");
});

const png = readFileSync(join(REPO_ROOT, "devservice", "fixtures", "vyntra-docs.png"));

async function multipart(form: FormData): Promise<{ raw: Buffer; headers: Record<string, string> }> {
  const encoded = new Response(form);
  return {
    raw: Buffer.from(await encoded.arrayBuffer()),
    headers: { "Content-Type": encoded.headers.get("content-type")! },
  };
}

async function chatsOf(token: string): Promise<ChatJson[]> {
  return (await t.call<ChatJson[]>("GET", "/api/chats", { token })).json;
}

describe("message deletion", () => {
  it("lets only the sender delete; everyone sees it go, and it leaves the history, the pins and the last message", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const group = (await chatsOf(alice.token)).find((c) => c.kind === "group")!;
    const before = group.last_message!;
    const m = await t.say(bob.token, group.id, "удалю это");
    await t.call("POST", `/api/chats/${group.id}/pins`, { token: alice.token, body: { message_id: m.id } });
    await t.call("POST", `/api/messages/${m.id}/reactions`, { token: alice.token, body: { emoji: "👍", on: true } });

    const foreign = await t.call<ErrorJson>("DELETE", `/api/messages/${m.id}`, { token: alice.token });
    expect([foreign.status, foreign.json.error]).toEqual([403, "not_sender"]);

    expect((await t.call("DELETE", `/api/messages/${m.id}`, { token: bob.token })).status).toBe(200);
    const seen = await alice.socket.next<MessageJson>("message.updated", (u) => u.id === m.id);
    expect(seen).toMatchObject({ id: m.id, chat_id: group.id, deleted: true, body: "", reactions: {} });
    const pins = await alice.socket.next<{ chat_id: number; pins: MessageJson[] }>(
      "pins.updated",
      (d) => d.chat_id === group.id && !d.pins.some((p) => p.id === m.id),
    );
    expect(pins.pins.map((p) => p.id)).not.toContain(m.id);

    const history = await t.call<MessageJson[]>("GET", `/api/chats/${group.id}/messages?before=0&limit=50`, {
      token: alice.token,
    });
    expect(history.json.map((x) => x.id)).not.toContain(m.id);
    expect((await chatsOf(alice.token)).find((c) => c.id === group.id)!.last_message!.id).toBe(before.id);

    const again = await t.call("DELETE", `/api/messages/${m.id}`, { token: bob.token });
    expect(again.status).toBe(404);
    const edit = await t.call("PATCH", `/api/messages/${m.id}`, { token: bob.token, body: { body: "воскрес" } });
    expect(edit.status).toBe(404);
  });

  it("refuses deleting system and call records, and replies to a deleted message", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const group = (await chatsOf(alice.token)).find((c) => c.kind === "group")!;
    const kick = await t.call("DELETE", `/api/chats/${group.id}/members/3`, { token: alice.token });
    expect(kick.status).toBe(200);
    const notice = await alice.socket.next<MessageJson>("message.new", (m) => m.kind === "system");
    const refused = await t.call<ErrorJson>("DELETE", `/api/messages/${notice.id}`, { token: alice.token });
    expect([refused.status, refused.json.error]).toEqual([403, "not_deletable"]);

    const m = await t.say(alice.token, group.id, "скоро исчезну");
    await t.call("DELETE", `/api/messages/${m.id}`, { token: alice.token });
    const replyToGone = await t.call<ErrorJson>("POST", `/api/chats/${group.id}/messages`, {
      token: bob.token,
      body: { body: "ответ", reply_to: m.id },
    });
    expect([replyToGone.status, replyToGone.json.error]).toEqual([400, "bad_reply"]);
  });

  it("deleting the original of a file removes it from the chats it was forwarded to, not the other way round", async () => {
    const alice = await t.session("alice");
    const bob = await t.session("bob");
    const chats = await chatsOf(alice.token);
    const direct = chats.find((c) => c.kind === "direct")!;
    const saved = chats.find((c) => c.kind === "saved")!;
    const form = new FormData();
    form.append("image", new Blob([png], { type: "image/png" }), "image.png");
    form.append("caption", "картинка");
    const upload = await t.call<MessageJson>("POST", `/api/chats/${direct.id}/images`, {
      token: alice.token,
      ...(await multipart(form)),
    });
    expect(upload.status).toBe(200);
    const body = JSON.parse(upload.json.body) as {
      file: string;
      w: number;
      h: number;
      caption: string;
      expires_at?: number;
    };
    expect(body).toMatchObject({ caption: "картинка", w: 120, h: 63 });
    expect(body.expires_at).toBeGreaterThan(Date.now());

    // Bob forwards it to his saved chat; deleting his copy leaves the original alone.
    const bobSaved = (await chatsOf(bob.token)).find((c) => c.kind === "saved")!;
    const copy = await t.call<MessageJson>("POST", `/api/messages/${upload.json.id}/forward`, {
      token: bob.token,
      body: { chat_id: bobSaved.id },
    });
    expect(copy.json).toMatchObject({ chat_id: bobSaved.id, sender_id: bob.id, fwd_from: alice.id, kind: "image" });
    const aliceCopy = await t.call<MessageJson>("POST", `/api/messages/${upload.json.id}/forward`, {
      token: alice.token,
      body: { chat_id: saved.id },
    });
    expect(aliceCopy.status).toBe(200);
    await t.call("DELETE", `/api/messages/${copy.json.id}`, { token: bob.token });
    expect((await t.call("GET", `/api/files/${body.file}`, { token: alice.token })).status).toBe(200);
    expect((await t.call("GET", `/api/files/${body.file}`, { token: bob.token })).status).toBe(200);

    await t.call("DELETE", `/api/messages/${upload.json.id}`, { token: alice.token });
    const update = await alice.socket.next<MessageJson>("message.updated", (m) => m.id === aliceCopy.json.id);
    expect(JSON.parse(update.body)).toMatchObject({ file: body.file, removed: true });
    const gone = await t.call<ErrorJson>("GET", `/api/files/${body.file}`, { token: alice.token });
    expect([gone.status, gone.json.error]).toEqual([410, "file_removed"]);
    const forwardGone = await t.call<ErrorJson>("POST", `/api/messages/${aliceCopy.json.id}/forward`, {
      token: alice.token,
      body: { chat_id: direct.id },
    });
    expect([forwardGone.status, forwardGone.json.error]).toEqual([400, "file_gone"]);
  });
});

describe("message access", () => {
  it("keeps a chat's files and messages away from users outside it", async () => {
    const alice = await t.login("alice");
    const carol = await t.login("carol");
    const direct = (await chatsOf(alice)).find((c) => c.kind === "direct")!;
    const up = await t.call<MessageJson>(
      "POST",
      `/api/chats/${direct.id}/files?name=${encodeURIComponent("отчёт.txt")}`,
      {
        token: alice,
        raw: "секрет",
        headers: { "Content-Type": "application/octet-stream" },
      },
    );
    expect(up.status).toBe(200);
    const body = JSON.parse(up.json.body) as { file: string; name: string; size: number; mime: string };
    expect(body).toMatchObject({ name: "отчёт.txt", size: Buffer.byteLength("секрет"), mime: "text/plain" });
    const mine = await t.call("GET", `/api/files/${body.file}`, { token: alice });
    expect(mine.raw.toString()).toBe("секрет");
    for (const [method, path, payload] of [
      ["GET", `/api/files/${body.file}`, undefined],
      ["PATCH", `/api/messages/${up.json.id}`, { body: "x" }],
      ["POST", `/api/messages/${up.json.id}/reactions`, { emoji: "👍", on: true }],
      ["POST", `/api/messages/${up.json.id}/forward`, { chat_id: 3 }],
    ] as const) {
      expect((await t.call(method, path, { token: carol, body: payload })).status, `${method} ${path}`).toBe(404);
    }
    const edit = await t.call<ErrorJson>("PATCH", `/api/messages/${up.json.id}`, { token: alice, body: { body: "x" } });
    expect([edit.status, edit.json.error]).toEqual([400, "not_editable"]);
  });
});
