import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { WebHarness } from "./harness";

// Every REST operation of the client, called from the page against the dev service: the replies
// must have the shapes the client reads, through CORS and bearer auth.

let h: WebHarness;
before(async () => {
  h = await WebHarness.start();
});
after(async () => {
  await h?.close();
});

describe("every ApiClient operation against the dev service", () => {
  it("answers each operation with the record the client expects", async () => {
    await h.service.call("POST", "/__control/reset");
    const bob = await h.service.login("bob");
    const page = await h.page();
    const login = await page.evaluate(([base]) => window.e2e.login(base, "alice", "demo"), [h.serviceUrl] as const);
    assert.ok("ok" in login);

    const first = await page.evaluate(async () => {
      const api = window.e2e.client();
      const canvas = new OffscreenCanvas(8, 6);
      const ctx = canvas.getContext("2d")!;
      ctx.fillStyle = "#2e7d5b";
      ctx.fillRect(0, 0, 8, 6);
      const png = await canvas.convertToBlob({ type: "image/png" });
      const out: Record<string, unknown> = {};

      const me = await api.me();
      out.me = me.nick;
      await api.rename("Алиса Б.");
      out.dnd = (await api.setStatus("dnd")).status;
      out.undnd = (await api.setStatus("")).status;
      out.avatar = (await api.uploadAvatar(png)).avatar !== "";
      const avatarId = (await api.me()).avatar!;
      out.avatarBytes = (await api.file(avatarId, "avatars")).size;
      out.noAvatar = (await api.deleteAvatar()).avatar;
      const users = await api.users();
      out.users = users.map((u) => u.nick);
      const chats = await api.chats();
      out.chatKinds = [...new Set(chats.map((c) => c.kind))].sort();
      const carol = users.find((u) => u.nick === "carol")!;
      const bobUser = users.find((u) => u.nick === "bob")!;
      const direct = await api.openDirect(carol.id);
      out.direct = [direct.kind, direct.members];
      const group = await api.createGroup("Проверка", [bobUser.id]);
      out.group = [group.kind, group.owner === me.id, group.title];
      await api.renameChat(group.id, "Проверка 2");
      out.groupAvatar = (await api.uploadChatAvatar(group.id, png)).avatar !== "";
      out.groupNoAvatar = (await api.deleteChatAvatar(group.id)).avatar;
      await api.addMember(group.id, carol.id);
      await api.removeMember(group.id, carol.id);
      const sent = await api.send(group.id, "привет, @bob", null);
      const reply = await api.send(group.id, "ответ", sent.id);
      out.reply = reply.reply_to === sent.id;
      await api.markRead(group.id, reply.id);
      await api.edit(sent.id, "привет всем участникам");
      await api.react(sent.id, "🔥", true);
      out.page = (await api.messages(group.id)).map((m) => m.kind);
      out.pinned = (await api.pin(group.id, sent.id)).map((m) => m.id);
      out.pins = (await api.pins(group.id)).length;
      out.unpinned = (await api.unpin(group.id, sent.id)).length;
      const saved = chats.find((c) => c.kind === "saved")!;
      const copy = await api.forward(sent.id, saved.id);
      out.forward = [copy.chat_id === saved.id, copy.fwd_from === me.id];
      out.search = (await api.search("УЧАСТНИК")).map((hit) => hit.body);
      const image = await api.uploadImage(group.id, png, "image.png", "подпись", null, true);
      out.image = JSON.parse(image.body) as unknown;
      const file = await api.uploadFile(group.id, new File(["abc"], ""), null, false);
      out.fileName = (JSON.parse(file.body) as { name: string }).name;
      const gifs = await api.gifs("", 0);
      out.gifs = gifs.length > 0 && gifs.every((g) => g.preview.startsWith("https://") && g.pw > 0);
      out.gif = (await api.sendGif(group.id, gifs[0].id, null)).kind;
      const preview = await api.linkPreview("https://example.com/article");
      out.preview = [preview.site, preview.title, Boolean(preview.image)];
      out.previewImage = (await api.linkPreviewImage("https://example.com/article")).type;
      const echo = await api.echoTest();
      out.echo = [echo.url.startsWith("wss://"), echo.listen !== echo.publish];
      const voice = await api.call(group.id);
      out.voice = [voice.call ?? null, voice.join.url.startsWith("wss://")];
      out.calls = (await api.calls()).voice;
      await api.remove(reply.id);
      out.afterRemove = (await api.messages(group.id)).some((m) => m.id === reply.id);
      const link = await api.loginLink();
      out.link = link.expires_at > Date.now();
      return { out, directId: direct.id, bobId: bobUser.id, groupId: group.id };
    });
    const o = first.out;
    assert.equal(o.me, "alice");
    assert.deepEqual([o.dnd, o.undnd, o.avatar, o.noAvatar], ["dnd", "", true, ""]);
    assert.ok((o.avatarBytes as number) > 0);
    assert.deepEqual(o.users, ["alice", "bob", "carol"]);
    assert.deepEqual(o.chatKinds, ["direct", "group", "saved"]);
    assert.deepEqual(o.group, ["group", true, "Проверка"]);
    assert.deepEqual([o.groupAvatar, o.groupNoAvatar, o.reply], [true, "", true]);
    assert.deepEqual(o.page, ["text", "text", "system", "system"]);
    assert.deepEqual([(o.pinned as number[]).length, o.pins, o.unpinned], [1, 1, 0]);
    assert.deepEqual(o.forward, [true, true]);
    assert.deepEqual(o.search, ["привет всем участникам", "привет всем участникам"]);
    assert.deepEqual(o.image, {
      file: (o.image as { file: string }).file,
      caption: "подпись",
      w: 8,
      h: 6,
      expired: false,
      removed: false,
    });
    assert.equal(o.fileName, "file");
    assert.deepEqual([o.gifs, o.gif], [true, "gif"]);
    assert.deepEqual(o.preview, ["example.com", "Пример статьи", true]);
    assert.equal(o.previewImage, "image/png");
    assert.deepEqual(o.echo, [true, true]);
    assert.deepEqual(o.voice, [null, true]);
    assert.deepEqual(o.calls, [{ chat_id: first.groupId, users: [login.ok.user.id] }]);
    assert.deepEqual([o.afterRemove, o.link], [false, true]);

    // Direct calls: bob rings alice twice; she accepts and hangs up the first, declines the second.
    const direct = (
      await h.service.call<{ id: number; kind: string; members: number[] }[]>("GET", "/api/chats", { token: bob })
    ).json.find((c) => c.kind === "direct" && c.members.includes(login.ok.user.id))!;
    const ring1 = await h.service.call<{ call: { id: number } }>("POST", `/api/chats/${direct.id}/call`, {
      token: bob,
    });
    const answered = await page.evaluate(
      async ([id]) => {
        const api = window.e2e.client();
        const accepted = await api.accept(id);
        await api.hangup(id);
        return [accepted.call?.state, accepted.join.token !== ""];
      },
      [ring1.json.call.id] as const,
    );
    assert.deepEqual(answered, ["active", true]);
    const ring2 = await h.service.call<{ call: { id: number } }>("POST", `/api/chats/${direct.id}/call`, {
      token: bob,
    });
    const declined = await page.evaluate(
      async ([id]) => {
        const api = window.e2e.client();
        await api.decline(id);
        return (await api.calls()).direct;
      },
      [ring2.json.call.id] as const,
    );
    assert.equal(declined, null);

    // Errors the client maps to texts, then the end of the session.
    const last = await page.evaluate(
      async ([groupId]) => {
        const api = window.e2e.client();
        const code = window.e2e.codeOf;
        return {
          weak: await code(() => api.changePassword("demo", "short")),
          missing: await code(() => api.file("nope")),
          change: await code(() => api.changePassword("demo", "longer-password")),
          deleted: await code(() => api.deleteGroup(groupId)),
          logout: await code(() => api.logout()),
          after: await code(() => api.me()),
        };
      },
      [first.groupId] as const,
    );
    assert.deepEqual(last, {
      weak: "400 weak_password",
      missing: "404 http_404",
      change: "ok",
      deleted: "ok",
      logout: "ok",
      after: "401 unauthorized",
    });
    // Alice's password change ends only her other sessions.
    assert.equal((await h.service.call("GET", "/api/me", { token: bob })).status, 200);
  });
});
