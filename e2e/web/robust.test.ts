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
  const reply = await h.service.call<{ delivered: number }>("POST", "/__control/inject", {
    body: { user: "alice", type, data },
  });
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
      await eventually(
        async () => warnings.filter((w) => w.includes(`"${type}"`)).length,
        (n) => n === 1,
        `one warning for ${type}`,
      );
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
    await inject("message.new", {
      ...message,
      id: message.id + 1000,
      kind: "file",
      body: JSON.stringify({ file: "x", name: 5, size: -3, mime: 7 }),
    });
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

describe("a region that fails to draw", () => {
  it("shows the generic error in its place; the chat list, the header, the socket and the draft stay and work", async () => {
    const page = await aliceWithDraft();
    const chat = await group();
    const message = chat.last_message as MessageJson;
    // The page's date formatting fails for one instant, the expiry of one file: only the message
    // list draws that date, so only its region can fail.
    const expiry = Date.UTC(2031, 0, 5);
    await page.evaluate((failAt) => {
      const proto = Intl.DateTimeFormat.prototype;
      const format = Object.getOwnPropertyDescriptor(proto, "format");
      if (!format?.get) throw new Error("Intl.DateTimeFormat has no format getter");
      const read = format.get;
      Object.defineProperty(proto, "format", {
        configurable: true,
        get(this: Intl.DateTimeFormat) {
          const bound = read.call(this) as (d?: Date | number) => string;
          return (d?: Date | number) => {
            if (d !== undefined && +d === failAt) throw new RangeError("date formatting failed");
            return bound(d);
          };
        },
      });
    }, expiry);
    const body = JSON.stringify({
      file: "f1",
      name: "отчёт.pdf",
      size: 10,
      mime: "application/pdf",
      expires_at: expiry,
    });
    await inject("message.new", { ...message, id: message.id + 1000, kind: "file", body, reactions: {} });
    const failed = page.locator(".region-error");
    await failed.waitFor();
    assert.equal(await failed.count(), 1, "one region failed");
    assert.equal(await failed.textContent(), "Что-то пошло не так");
    assert.equal(await page.locator(".chat .region-error.messages").count(), 1, "in the message list's place");
    assert.equal(await page.locator(".messages .msg").count(), 0);
    assert.equal(await page.locator(".chat-head-title").textContent(), "Команда");
    assert.ok((await page.locator(".chat-list .chat-item").count()) >= 3, "chat list");
    assert.equal(await page.getByPlaceholder("Сообщение").inputValue(), DRAFT);
    assert.equal(await page.locator(".conn.online").count(), 1, "the socket stays");
    await h.screenshot(page, "robust-region-error");

    // The other regions go on working: the composer takes more text, the sidebar opens another
    // chat, whose messages draw, and frames still arrive.
    await page.getByPlaceholder("Сообщение").press("End");
    await page.getByPlaceholder("Сообщение").pressSequentially("!");
    await page.locator(".chat-list .chat-item", { hasText: "Избранное" }).first().click();
    await page.locator(".chat-head-title", { hasText: "Избранное" }).waitFor();
    assert.equal(await page.locator(".region-error").count(), 0, "the next chat draws");
    const saved = (await h.service.call<ChatJson[]>("GET", "/api/chats", { token: await h.token("alice") })).json.find(
      (c) => c.kind === "saved",
    );
    assert.ok(saved);
    await h.service.say(await h.token("alice"), saved.id, "живой сокет");
    await page.locator(".messages .msg", { hasText: "живой сокет" }).waitFor();
    await page.locator(".chat-list .chat-item", { hasText: "Команда" }).first().click();
    await page.locator(".chat-head-title", { hasText: "Команда" }).waitFor();
    assert.equal(await page.getByPlaceholder("Сообщение").inputValue(), DRAFT + "!");
  });
});

describe("absurd values from the service", () => {
  it("a 2,000-character reaction key, a call of 1e308 ms and a negative file size stay in their place", async () => {
    const page = await h.signedInPage("alice");
    await openChat(page, "Команда");
    const chat = await group();
    const bob = await h.token("bob");
    const bobId = (await h.service.call<{ id: number }>("GET", "/api/me", { token: bob })).json.id;
    const said = await h.service.say(bob, chat.id, "реакция");
    await inject("message.reactions", {
      chat_id: chat.id,
      message_id: said.id,
      reactions: { ["😀".repeat(1000)]: [bobId] },
    });
    const next = (n: number) => ({ ...said, id: said.id + n, reactions: {}, reply_to: null });
    await inject("message.new", {
      ...next(1000),
      kind: "call",
      body: JSON.stringify({ result: "completed", duration_ms: 1e308 }),
    });
    await inject("message.new", {
      ...next(1001),
      kind: "file",
      body: JSON.stringify({ file: "f9", name: "минус.bin", size: -5 }),
    });
    const reacted = page.locator(".messages .msg", { hasText: "реакция" });
    await reacted.locator(".reaction").waitFor();
    await page.locator(".messages .file-name", { hasText: "минус.bin" }).waitFor();

    const boxes = await page.evaluate<{
      reaction: DOMRect;
      bubble: DOMRect;
      list: DOMRect;
      scrollWidth: number;
      clientWidth: number;
    }>(`(() => {
      const msg = [...document.querySelectorAll(".messages .msg")].find((e) => e.textContent.includes("реакция"));
      const list = document.querySelector(".messages");
      return {
        reaction: msg.querySelector(".reaction").getBoundingClientRect().toJSON(),
        bubble: msg.querySelector(".bubble").getBoundingClientRect().toJSON(),
        list: list.getBoundingClientRect().toJSON(),
        scrollWidth: list.scrollWidth,
        clientWidth: list.clientWidth,
      };
    })()`);
    assert.ok(
      boxes.reaction.right <= boxes.bubble.right + 0.5,
      `the reaction ends at ${boxes.reaction.right}, its bubble at ${boxes.bubble.right}`,
    );
    assert.ok(boxes.bubble.right <= boxes.list.right + 0.5, "the bubble stays in the list");
    assert.ok(boxes.reaction.height < 40, `the reaction is one line (${boxes.reaction.height} px)`);
    assert.equal(boxes.scrollWidth, boxes.clientWidth, "the list does not scroll sideways");
    assert.match(
      (await page.locator(".messages .call-msg", { hasText: "📞" }).last().textContent()) ?? "",
      /^📞 Входящий звонок · 9999:59:59 · \d\d:\d\d$/,
    );
    assert.match(
      (await page
        .locator(".messages .file-box", { hasText: "минус.bin" })
        .locator(".file-info .small")
        .textContent()) ?? "",
      /^0 Б/,
    );
    for (const theme of ["light", "dark"]) {
      await page.evaluate(`document.documentElement.setAttribute("data-theme", "${theme}")`);
      await h.screenshot(page, `robust-absurd-${theme}`);
    }
  });
});

describe("direction marks in other users' texts", () => {
  // A right-to-left override in a name, a message and a file name.
  const NAME = "Боб\u202Eнеж";
  const TEXT = "первое\u202Eвоз";
  const FILE = "report\u202Efdp.exe";

  /**
   * Where the pieces `first` and `then` of the element's text stand: the edges of their boxes, for
   * checking that `then` comes after `first` (on a line below, or to its right on the same line).
   */
  function edges(
    page: Page,
    selector: string,
    first: string,
    then: string,
  ): Promise<{ firstRight: number; firstBottom: number; thenLeft: number; thenTop: number } | null> {
    // A string, so that the page gets the script exactly as written here.
    return page.evaluate(`(() => {
      const [selector, first, then] = ${JSON.stringify([selector, first, then])};
      const holds = (t) => t.includes(first) && t.indexOf(then, t.indexOf(first) + first.length) >= 0;
      const el = [...document.querySelectorAll(selector)].find((e) => holds(e.textContent));
      if (!el) return null;
      const nodes = [];
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) nodes.push(walker.currentNode);
      const whole = nodes.map((n) => n.data).join("");
      function rects(start, length) {
        const out = [];
        let offset = 0;
        for (const node of nodes) {
          const from = Math.max(start, offset);
          const to = Math.min(start + length, offset + node.length);
          if (from < to) {
            const range = document.createRange();
            range.setStart(node, from - offset);
            range.setEnd(node, to - offset);
            out.push(...range.getClientRects());
          }
          offset += node.length;
        }
        return out;
      }
      const at = whole.indexOf(first);
      const a = rects(at, first.length);
      const b = rects(whole.indexOf(then, at + first.length), then.length);
      return {
        firstRight: Math.max(...a.map((r) => r.right)),
        firstBottom: Math.max(...a.map((r) => r.bottom)),
        thenLeft: Math.min(...b.map((r) => r.left)),
        thenTop: Math.min(...b.map((r) => r.top)),
      };
    })()`);
  }

  it("cannot reorder what stands after them: typing line, system line, reply quote, reply mode; file names take their own direction", async () => {
    const page = await h.signedInPage("alice");
    await openChat(page, "Команда");
    const chat = await group();
    const bob = await h.token("bob");
    const bobId = (await h.service.call<{ id: number }>("GET", "/api/me", { token: bob })).json.id;
    await inject("user.updated", { id: bobId, nick: "bob", name: NAME, avatar: "", status: "", online: true });
    const first = await h.service.say(bob, chat.id, TEXT);
    await h.service.say(bob, chat.id, "второе", first.id);
    const file = await h.service.call("POST", `/api/chats/${chat.id}/files?name=${encodeURIComponent(FILE)}`, {
      token: bob,
      raw: Buffer.alloc(2048, 1),
      headers: { "Content-Type": "application/octet-stream" },
    });
    assert.equal(file.status, 200);
    const joined = {
      ...first,
      id: first.id + 1000,
      kind: "system",
      body: JSON.stringify({ event: "joined", user_id: bobId }),
      reply_to: null,
    };
    await inject("message.new", joined);
    await page.locator(".messages .file-name", { hasText: "report" }).waitFor();
    await page.locator(".messages .call-msg", { hasText: "неж" }).first().waitFor();
    await page.locator(".messages .msg", { hasText: "второе" }).hover();
    await page.locator(".messages .msg", { hasText: "второе" }).locator('button[title="Ответить"]').click();
    await page.locator(".composer-mode").waitFor();
    await inject("typing", { chat_id: chat.id, user_id: bobId });
    await page.locator(".chat-head-sub.typing").waitFor();

    const cases: [string, string, string][] = [
      [".chat-head-sub", NAME, "печатает…"],
      [".messages .call-msg", NAME, "теперь в группе"],
      [".messages .call-msg", "теперь в группе", "·"],
      [".messages .reply-quote", NAME, "первое"],
      [".composer-mode", NAME, ":"],
      [".composer-mode", ":", "второе"],
    ];
    const misplaced: string[] = [];
    for (const [selector, first, then] of cases) {
      const at = await edges(page, selector, first, then);
      assert.ok(at, `${selector} shows ${JSON.stringify(first)} and then ${JSON.stringify(then)}`);
      const after = at.thenTop >= at.firstBottom - 0.5 || at.thenLeft >= at.firstRight - 0.5;
      if (!after)
        misplaced.push(`${selector}: ${JSON.stringify(then)} inside ${JSON.stringify(first)} ${JSON.stringify(at)}`);
    }
    assert.deepEqual(misplaced, []);
    // Texts drawn as blocks of their own are isolated too, and a file name finds its own direction.
    const blocks = [
      ".sender",
      ".messages .text",
      ".file-name",
      ".chat-title",
      ".chat-head-title",
      ".reply-quote b",
      ".chat-item .preview",
    ];
    const isolated = await page.evaluate<string[][]>(
      `${JSON.stringify(blocks)}.map((s) => [s, document.querySelector(s) ? getComputedStyle(document.querySelector(s)).unicodeBidi : "absent"])`,
    );
    assert.deepEqual(
      isolated,
      isolated.map(([selector]) => [selector, "isolate"]),
    );
    assert.equal(await page.locator(".messages .file-name", { hasText: "report" }).getAttribute("dir"), "auto");
    const name = await page.locator(".messages .file-name", { hasText: "report" }).boundingBox();
    const size = await page
      .locator(".messages .file-box", { hasText: "report" })
      .locator(".file-info .small")
      .boundingBox();
    assert.ok(name && size && size.y >= name.y + name.height - 0.5, "the size line stays under the name");
    for (const theme of ["light", "dark"]) {
      await page.evaluate(`document.documentElement.setAttribute("data-theme", "${theme}")`);
      await h.screenshot(page, `robust-bidi-${theme}`);
    }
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
    const isSend = (r: { method(): string; url(): string }) =>
      r.method() === "POST" && new URL(r.url()).pathname === path;
    page.on("request", (r) => {
      if (isSend(r)) posts++;
    });
    page.on("requestfailed", (r) => {
      if (isSend(r)) failed++;
    });
    const field = page.getByPlaceholder("Сообщение");
    await field.fill("один раз");
    await field.press("Enter");
    await eventually(
      async () => failed,
      (n) => n === 1,
      "the answer is lost",
    );
    await field.press("Enter");
    await field.press("Enter");
    await eventually(
      () => field.inputValue(),
      (v) => v === "",
      "draft cleared by the stored copy",
    );
    assert.equal(await page.locator(".composer .error").count(), 0, "error line gone");
    const stored = (
      await h.service.call<MessageJson[]>("GET", `${path}?before=0&limit=50`, { token: await h.token("alice") })
    ).json;
    assert.equal(stored.filter((m) => m.body === "один раз").length, 1);
    assert.equal(await page.locator(".messages .msg", { hasText: "один раз" }).count(), 1);
    assert.equal(posts, 1, "the text went out once");
  });

  it("an HTTP error keeps the text and Enter sends it again", async () => {
    const page = await h.signedInPage("alice");
    await openChat(page, "Команда");
    const chat = await group();
    const path = `/api/chats/${chat.id}/messages`;
    await h.service.call("POST", "/__control/faults", {
      body: { path, method: "POST", status: 500, error: "internal", times: 1 },
    });
    const field = page.getByPlaceholder("Сообщение");
    await field.fill("со второго раза");
    await field.press("Enter");
    await page.locator(".composer .error").waitFor();
    assert.equal(await field.inputValue(), "со второго раза");
    await field.press("Enter");
    await eventually(
      () => field.inputValue(),
      (v) => v === "",
      "sent on retry",
    );
    const stored = (
      await h.service.call<MessageJson[]>("GET", `${path}?before=0&limit=50`, { token: await h.token("alice") })
    ).json;
    assert.equal(stored.filter((m) => m.body === "со второго раза").length, 1);
  });

  it("an upload whose answer is lost leaves the uploads panel once its stored copy arrives", async () => {
    const page = await h.signedInPage("alice");
    await openChat(page, "Команда");
    const chat = await group();
    const path = `/api/chats/${chat.id}/files`;
    await h.service.call("POST", "/__control/faults", { body: { path, method: "POST", drop_reply: true, times: 1 } });
    let posts = 0;
    let failed = 0;
    const isUpload = (r: { method(): string; url(): string }) =>
      r.method() === "POST" && new URL(r.url()).pathname === path;
    page.on("request", (r) => {
      if (isUpload(r)) posts++;
    });
    page.on("requestfailed", (r) => {
      if (isUpload(r)) failed++;
    });
    await page.locator('.composer input[type="file"]').setInputFiles({
      name: "отчёт.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("квартальный отчёт\n".repeat(40)),
    });
    await page.getByPlaceholder("Сообщение").press("Enter");
    await eventually(
      async () => failed,
      (n) => n === 1,
      "the answer is lost",
    );
    await page.locator(".messages .file-name", { hasText: "отчёт.txt" }).waitFor();
    await eventually(
      () => page.locator(".composer .uploads .attach-file").count(),
      (n) => n === 0,
      "the upload settled by its stored copy",
    );
    await h.screenshot(page, "robust-upload-settled");
    const stored = (
      await h.service.call<MessageJson[]>("GET", `/api/chats/${chat.id}/messages?before=0&limit=50`, {
        token: await h.token("alice"),
      })
    ).json;
    assert.equal(stored.filter((m) => m.kind === "file" && m.body.includes("отчёт.txt")).length, 1);
    assert.equal(await page.locator(".messages .file-name", { hasText: "отчёт.txt" }).count(), 1);
    assert.equal(posts, 1, "the file went out once");
  });
});

describe("partial and broken records keep what is on screen", () => {
  it("a chat.updated with only the base fields, or only a title, keeps the badge and the preview", async () => {
    const page = await aliceWithDraft();
    const bob = await h.token("bob");
    const chats = (await h.service.call<ChatJson[]>("GET", "/api/chats", { token: await h.token("alice") })).json;
    const direct = chats.find((c) => c.kind === "direct" && c.members.includes(2));
    assert.ok(direct);
    await h.service.call("POST", `/api/chats/${direct.id}/messages`, {
      token: bob,
      body: { body: "непрочитанное от Боба", reply_to: null },
    });
    const item = page.locator(".chat-list .chat-item", { hasText: "непрочитанное от Боба" });
    await item.locator(".badge").waitFor();
    const badge = await item.locator(".badge").textContent();
    const { id, kind, title, members, owner, avatar, created_at } = direct as ChatJson & { created_at: number };
    await inject("chat.updated", { id, kind, title, members, owner, avatar, created_at });
    await inject("chat.updated", { id, title: "" });
    // A later frame shows both were applied before the look.
    await inject("typing", { chat_id: direct.id, user_id: 2 });
    await page.locator(".chat-list .chat-item .preview.typing").waitFor();
    await page.locator(".chat-list .chat-item .preview.typing").waitFor({ state: "detached", timeout: 8000 });
    assert.equal(await item.locator(".badge").textContent(), badge);
    assert.equal(await item.locator(".preview").textContent(), "непрочитанное от Боба");
    await assertWindowWhole(page, "after the partial chat records");
    await h.screenshot(page, "robust-partial-chat");
  });

  it("one broken record in a full history page does not stop the paging", async () => {
    const bob = await h.token("bob");
    const chat = await group();
    for (let i = 1; i <= 160; i++) {
      await h.service.call("POST", `/api/chats/${chat.id}/messages`, {
        token: bob,
        body: { body: `история ${i}`, reply_to: null },
      });
    }
    const page = await h.signedInPage("alice");
    const asked: number[] = [];
    let spoiled = 0;
    await page.route(
      (url) => url.pathname === `/api/chats/${chat.id}/messages`,
      async (route) => {
        const before = Number(new URL(route.request().url()).searchParams.get("before"));
        asked.push(before);
        const reply = await route.fetch();
        const list = (await reply.json()) as MessageJson[];
        // The second page carries one record of a kind the client does not know.
        if (asked.length === 2 && list.length > 10) {
          spoiled = list[10].id;
          list[10] = { ...list[10], kind: "poll" };
        }
        await route.fulfill({ response: reply, json: list });
      },
    );
    await openChat(page, "Команда");
    const oldest = page.locator(".messages .msg .text", { hasText: /^Всем привет, это наша группа$/ });
    await eventually(
      async () => {
        await page.locator(".chat .messages").hover();
        await page.mouse.wheel(0, -20_000);
        return oldest.count();
      },
      (n) => n > 0,
      "the oldest message is reached",
      20_000,
    );
    assert.ok(spoiled > 0, "a page was spoiled");
    assert.ok(asked.length >= 4, `pages asked: ${asked.join(", ")}`);
    assert.equal(await page.locator(".messages .msg .text", { hasText: /^история 1$/ }).count(), 1);
    await h.screenshot(page, "robust-history-paging");
  });

  for (const [name, text] of [
    ["every entry broken", '[{"id":"a","kind":7}]'],
    ["a number beyond any", "[1e999]"],
  ]) {
    it(`a chat list answer with ${name} keeps the list and the open chat; the next good answer applies`, async () => {
      const page = await aliceWithDraft();
      const warnings: string[] = [];
      page.on("console", (m) => {
        if (m.type() === "warning") warnings.push(m.text());
      });
      let broken = true;
      await page.route("**/api/chats", async (route) => {
        if (broken && route.request().method() === "GET") {
          await route.fulfill({ status: 200, contentType: "application/json", body: text });
        } else await route.fallback();
      });
      // A reconnection's ready reloads the lists.
      await h.service.call("POST", "/__control/close", { body: { user: "alice", code: 1011 } });
      await eventually(
        async () => warnings.filter((w) => w.includes("refresh failed")).length,
        (n) => n >= 1,
        "the failed load is reported",
        10_000,
      );
      await assertWindowWhole(page, name);
      assert.equal(await page.getByText("Чатов пока нет").count(), 0);
      broken = false;
      await h.service.call("POST", `/api/chats/group`, {
        token: await h.token("alice"),
        body: { title: "Новая группа", member_ids: [2] },
      });
      await h.service.call("POST", "/__control/close", { body: { user: "alice", code: 1011 } });
      await page.locator(".chat-list .chat-item", { hasText: "Новая группа" }).waitFor({ timeout: 10_000 });
      await assertWindowWhole(page, `${name}, then a good answer`);
    });
  }
});
