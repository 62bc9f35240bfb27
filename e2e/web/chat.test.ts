import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Page } from "playwright-core";
import type { ChatJson, MessageJson } from "../../devservice/test/harness";
import { AppHarness } from "./app";
import { conversation, eventually, openChat } from "./conversation";

// The chat view of the real client against the dev service, with two users: the scrolling rules,
// pictures and files sent by the other user, and every kind of message in both themes.

const FIXTURES = join(import.meta.dirname, "..", "..", "devservice", "fixtures");

let h: AppHarness;
before(async () => {
  h = await AppHarness.start();
});
after(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.reset();
  await h.service.call("DELETE", "/__control/faults");
});

const { chatOf, say, rest, sendImage, sendFile } = conversation(() => h);

interface Measures {
  top: number;
  height: number;
  client: number;
}

const measures = (page: Page): Promise<Measures> =>
  page.$eval(".chat .messages", (el) => ({ top: el.scrollTop, height: el.scrollHeight, client: el.clientHeight }));

const distanceToBottom = (m: Measures) => m.height - m.top - m.client;

/** Scrolls the list the way a wheel does: a new offset and the scroll event that follows it. */
const scrollListTo = (page: Page, top: number) =>
  page.$eval(
    ".chat .messages",
    (el, y) => {
      el.scrollTop = y;
    },
    top,
  );

const rowTop = (page: Page, id: number) =>
  page.$eval(`.chat .messages [data-id="${id}"]`, (el) => el.getBoundingClientRect().top);

const rowCount = (page: Page) => page.locator(".chat .messages [data-id]").count();

/** Waits for n painted frames (a string: the test runner's transform must not touch page code). */
const frames = (page: Page, n = 2) =>
  page.evaluate(
    `new Promise((resolve) => { let left = ${n}; const step = () => (left-- === 0 ? resolve() : requestAnimationFrame(step)); step(); })`,
  );

describe("message list scrolling", () => {
  it("follows new messages at the bottom, stays put when scrolled up, and keeps its place when older pages come in", async () => {
    const direct = await chatOf("alice", "direct");
    const sent: MessageJson[] = [];
    for (let i = 1; i <= 130; i++) sent.push(await say(i % 3 === 0 ? "alice" : "bob", direct.id, `сообщение ${i}`));
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");
    await page.locator(`.chat .messages [data-id="${sent[129].id}"]`).waitFor();
    assert.ok(distanceToBottom(await measures(page)) < 2, "a chat opens at its newest message");

    // At the bottom, a new message is followed.
    const fresh = await say("bob", direct.id, "новое внизу");
    await page.locator(`.chat .messages [data-id="${fresh.id}"]`).waitFor();
    await frames(page);
    assert.ok(distanceToBottom(await measures(page)) < 2, "stuck to the bottom after a new message");

    // 300 px above the bottom, a new message does not move the view.
    const m = await measures(page);
    await scrollListTo(page, m.height - m.client - 300);
    await frames(page);
    const reading = await measures(page);
    const another = await say("bob", direct.id, "ещё одно, пока читают выше");
    await page.locator(`.chat .messages [data-id="${another.id}"]`).waitFor();
    await frames(page);
    const after = await measures(page);
    assert.ok(Math.abs(after.top - reading.top) <= 1, `the view moved from ${reading.top} to ${after.top}`);
    assert.ok(after.height > reading.height);

    // Near the top an older page is asked for; the rows on screen stay where they were.
    await h.service.call("POST", "/__control/faults", {
      body: { method: "GET", path: `/api/chats/${direct.id}/messages`, delay_ms: 600, times: 1 },
    });
    const before = await rowCount(page);
    // The row that will be near the top of the pane at offset 120, and where it will be drawn then.
    const { watched, expected } = await page.$eval(".chat .messages", (el) => {
      // (No named helper functions in page code: the test runner's transform would rename them.)
      const box = el.getBoundingClientRect();
      for (const row of Array.from(el.querySelectorAll<HTMLElement>("[data-id]"))) {
        const y = row.getBoundingClientRect().top - box.top + el.scrollTop;
        if (y >= 160) return { watched: Number(row.dataset.id), expected: y - 120 + box.top };
      }
      throw new Error("no row below 160 px");
    });
    await scrollListTo(page, 120);
    // The loading line comes in above the rows: they stay where they are.
    await page.locator(".chat .messages .muted.center.small", { hasText: "Загрузка…" }).waitFor();
    await frames(page);
    const whileLoading = await rowTop(page, watched);
    assert.ok(
      Math.abs(whileLoading - expected) <= 1,
      `with the loading line the row is at ${whileLoading}, not ${expected}`,
    );
    // The older page comes in above the rows: they stay where they are.
    await eventually(
      () => rowCount(page),
      (n) => n > before,
      "older page shown",
    );
    await frames(page);
    const loaded = await rowTop(page, watched);
    assert.ok(Math.abs(loaded - expected) <= 1, `after the older page the row is at ${loaded}, not ${expected}`);
    await h.screenshot(page, "chat-scrolled-light");
  });

  it("loads older pages by itself while the first page does not fill the pane", async () => {
    const direct = await chatOf("alice", "direct");
    for (let i = 1; i <= 55; i++) await say("bob", direct.id, `коротко ${i}`);
    const page = await h.signedInPage("alice", { viewport: { width: 1100, height: 4000 } });
    await openChat(page, "Боб");
    // 2 seeded and 55 sent: the first page holds 50, the other 7 come without any scrolling.
    await eventually(
      () => rowCount(page),
      (n) => n === 57,
      "every message loaded",
    );
  });

  it("jumps to an old message found by the search: centred, flashed, and again on a second jump", async () => {
    const direct = await chatOf("alice", "direct");
    const sent: MessageJson[] = [];
    for (let i = 1; i <= 200; i++)
      sent.push(await say("bob", direct.id, i === 75 ? "искомое-сообщение" : `строка ${i}`));
    const target = sent[74];
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");
    await page.getByPlaceholder("Поиск по чатам и сообщениям").fill("искомое");
    const hit = page.locator(".chat-item.found").first();
    await hit.click();
    const row = page.locator(`.chat .messages [data-id="${target.id}"]`);
    await row.waitFor();
    await eventually(() => row.evaluate((el) => el.classList.contains("flash")), Boolean, "row flashed");
    const centred = async () =>
      page.$eval(
        `.chat .messages`,
        (el, id) => {
          const box = el.getBoundingClientRect();
          const r = el.querySelector(`[data-id="${id}"]`)!.getBoundingClientRect();
          return Math.abs(r.top + r.height / 2 - (box.top + box.height / 2));
        },
        target.id,
      );
    await eventually(centred, (d) => d <= 2, "row centred", 4000);
    await h.screenshot(page, "chat-jump-light");

    // Away, then the same jump again: centred and flashed once more.
    await scrollListTo(page, (await measures(page)).height);
    await frames(page);
    await row.evaluate((el) => el.classList.remove("flash"));
    await hit.click();
    await eventually(() => row.evaluate((el) => el.classList.contains("flash")), Boolean, "row flashed again");
    await eventually(centred, (d) => d <= 2, "row centred again", 4000);
  });
});

/** A picture drawn by the browser: a landscape of a few colour bands. */
async function landscapePng(page: Page, w: number, hgt: number): Promise<Buffer> {
  const base64 = await page.evaluate(
    async ([width, height]) => {
      const canvas = new OffscreenCanvas(width, height);
      const g = canvas.getContext("2d")!;
      const sky = g.createLinearGradient(0, 0, 0, height);
      sky.addColorStop(0, "#7fb7e6");
      sky.addColorStop(1, "#f7d9a8");
      g.fillStyle = sky;
      g.fillRect(0, 0, width, height);
      g.fillStyle = "#f4a236";
      g.beginPath();
      g.arc(width * 0.72, height * 0.38, height * 0.12, 0, Math.PI * 2);
      g.fill();
      g.fillStyle = "#1f6640";
      g.beginPath();
      g.moveTo(0, height * 0.8);
      g.quadraticCurveTo(width * 0.3, height * 0.55, width * 0.6, height * 0.78);
      g.quadraticCurveTo(width * 0.85, height * 0.95, width, height * 0.7);
      g.lineTo(width, height);
      g.lineTo(0, height);
      g.fill();
      const blob = await canvas.convertToBlob({ type: "image/png" });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = "";
      for (const b of bytes) text += String.fromCharCode(b);
      return btoa(text);
    },
    [w, hgt] as const,
  );
  return Buffer.from(base64, "base64");
}

describe("pictures and files from the other user", () => {
  it("shows a sent picture in its box and a sent file that downloads", async () => {
    const direct = await chatOf("alice", "direct");
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");
    const png = await landscapePng(page, 1600, 900);
    const image = await sendImage("bob", direct.id, png, "Закат на даче");
    const box = page.locator(`.chat [data-id="${image.id}"] .image-box`);
    await box.locator("img").waitFor();
    assert.match((await box.getAttribute("title")) ?? "", /^Открыть · удалится /);
    const size = await box.evaluate((el) => ({
      w: el.getBoundingClientRect().width,
      h: el.getBoundingClientRect().height,
    }));
    assert.deepEqual(size, { w: 360, h: 203 }); // 1600 × 900 fitted into 360 × 320
    assert.ok(await box.locator("img").evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth === 1600));
    await page.locator(`.chat [data-id="${image.id}"] .text.caption`, { hasText: "Закат на даче" }).waitFor();
    await frames(page);
    assert.ok(distanceToBottom(await measures(page)) < 2, "the loaded picture keeps the list at the bottom");

    const data = Buffer.from("отчёт за квартал\n".repeat(200));
    const file = await sendFile("bob", direct.id, "отчёт.txt", data);
    const card = page.locator(`.chat [data-id="${file.id}"] .file-box`);
    await card.locator(".file-name", { hasText: "отчёт.txt" }).waitFor();
    assert.match((await card.locator(".file-info .small").textContent()) ?? "", /^6,1 КБ · удалится /);
    assert.equal(await card.locator(".file-icon").textContent(), "📄");
    const download = page.waitForEvent("download");
    await card.locator(".link-btn", { hasText: "Скачать" }).click();
    const saved = await download;
    assert.equal(saved.suggestedFilename(), "отчёт.txt");
    const path = await saved.path();
    assert.deepEqual(readFileSync(path), data);
  });
});

/** A conversation that holds every kind of message, as alice sees it. */
async function richConversation(): Promise<{ direct: ChatJson; group: ChatJson; png: Buffer }> {
  const direct = await chatOf("alice", "direct");
  const group = await chatOf("alice", "group");
  const carol = (await rest<{ id: number }>("carol", "GET", "/api/me")).id;
  const png = readFileSync(join(FIXTURES, "example-article.png"));

  const ask = await say("bob", direct.id, "Глянь статью https://example.com/article — там про @alice тоже");
  const answer = await say(
    "alice",
    direct.id,
    "Прочитала, спасибо! А эта не открывается: https://example.net/broken",
    ask.id,
  );
  await rest("alice", "PATCH", `/api/messages/${answer.id}`, { body: answer.body + " (поправила)" });
  await rest("bob", "POST", `/api/messages/${ask.id}/reactions`, { emoji: "👍", on: true });
  await rest("alice", "POST", `/api/messages/${ask.id}/reactions`, { emoji: "👍", on: true });
  await rest("alice", "POST", `/api/messages/${ask.id}/reactions`, { emoji: "🔥", on: true });
  await say("alice", direct.id, "И ещё ссылка без картинки: https://example.org/plain");
  await sendImage("bob", direct.id, png, "Вот картинка из статьи");
  await sendFile("bob", direct.id, "план-работ.pdf", Buffer.alloc(245_000, 7));
  await rest("bob", "POST", `/api/chats/${direct.id}/gifs`, { id: "party", reply_to: null });
  // A completed call, then one the caller cancelled.
  const call = await rest<{ call: { id: number } }>("alice", "POST", `/api/chats/${direct.id}/call`);
  await rest("bob", "POST", `/api/calls/${call.call.id}/accept`);
  await new Promise((r) => setTimeout(r, 1200));
  await rest("alice", "POST", `/api/calls/${call.call.id}/hangup`);
  const missed = await rest<{ call: { id: number } }>("bob", "POST", `/api/chats/${direct.id}/call`);
  await rest("bob", "POST", `/api/calls/${missed.call.id}/hangup`);
  const groupNote = await say("carol", group.id, "Заметка для всех: созвон в пятницу");
  await rest("bob", "POST", `/api/messages/${groupNote.id}/forward`, { chat_id: direct.id });
  const last = await say("alice", direct.id, "Договорились 👌");
  await rest("bob", "POST", `/api/chats/${direct.id}/read`, { message_id: last.id });

  // The group: a member leaves and comes back, read marks of several readers.
  await rest("alice", "DELETE", `/api/chats/${group.id}/members/${carol}`);
  await rest("alice", "POST", `/api/chats/${group.id}/members`, { user_id: carol });
  const mine = await say("alice", group.id, "Карол, с возвращением!");
  await say("bob", group.id, "Привет-привет");
  await say("bob", group.id, "Я тоже тут");
  await rest("bob", "POST", `/api/chats/${group.id}/read`, { message_id: mine.id });
  return { direct, group, png };
}

describe("every kind of message", () => {
  for (const theme of ["light", "dark"] as const) {
    it(`draws a conversation with every kind of message (${theme})`, async () => {
      await richConversation();
      const page = await h.signedInPage("alice", {
        colorScheme: theme,
        storage: { "vyntra.theme": theme },
        viewport: { width: 1100, height: 1500 },
      });
      // The GIF provider's pictures.
      const gif = readFileSync(join(FIXTURES, "gif-party.gif"));
      await page.route(/^https:\/\/gifs\.localhost\//, (route) =>
        route.fulfill({ body: gif, contentType: "image/gif" }),
      );
      await openChat(page, "Боб");
      const list = page.locator(".chat .messages");
      await list.locator(".link-card .link-title", { hasText: "Пример статьи" }).last().waitFor();
      await list.locator(".link-card img").last().waitFor();
      await list.locator(".image-box:not(.gif-box) img").waitFor();
      await list.locator(".gif-box img").waitFor();
      await list.locator(".call-msg", { hasText: "Исходящий звонок · 0:01" }).waitFor();
      await list.locator(".call-msg", { hasText: "Пропущенный звонок" }).waitFor();
      await list.locator(".forwarded", { hasText: "Переслано от" }).waitFor();
      await list.locator(".ticks.read").last().waitFor();
      // The seeded message and bob's share one address (one request); the failing preview has no card.
      assert.equal(await list.locator(".link-card").count(), 3, "cards");
      assert.equal(await list.locator(".link-card", { hasText: "Страница без картинки" }).locator("img").count(), 0);
      assert.equal(await list.locator(".reaction.mine").count(), 2);
      assert.equal(await list.locator(".gif-box").evaluate((el) => el.getBoundingClientRect().width), 64);
      await frames(page, 3);
      assert.ok(
        distanceToBottom(await measures(page)) < 2,
        "pictures and cards that came in kept the list at the bottom",
      );
      await h.screenshot(page, `chat-kinds-${theme}`);

      await list.locator(".msg").first().hover();
      await h.screenshot(page, `chat-hover-${theme}`);

      await page
        .locator(".chat-list .chat-item:not(.found)", { has: page.locator(".chat-title", { hasText: "Команда" }) })
        .click();
      await page.locator(".chat-head-sub", { hasText: "3 участника" }).waitFor();
      await list.locator(".call-msg", { hasText: "carol больше не в группе" }).waitFor();
      await list.locator(".call-msg", { hasText: "carol теперь в группе" }).waitFor();
      const ticks = list.locator(".msg.mine .ticks").last();
      await eventually(
        () => ticks.getAttribute("title"),
        (t) => t === "Прочитали: Боб",
        "readers of the own message",
      );
      await frames(page, 3);
      await h.screenshot(page, `chat-group-${theme}`);
    });
  }
});

describe("chat view", () => {
  it("shows the drop zone for files only, hands dropped files to the composer, and Esc ends a selection", async () => {
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");
    const drag = (type: string, withFile: boolean, related: string | null = null) =>
      page.evaluate(
        ([type, withFile, related]) => {
          const data = new DataTransfer();
          if (withFile) data.items.add(new File(["заметки"], "заметки.txt", { type: "text/plain" }));
          else data.setData("text/plain", "просто текст");
          const target = document.querySelector(".chat .messages")!;
          const relatedTarget = related ? document.querySelector(related) : null;
          target.dispatchEvent(
            new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true, relatedTarget }),
          );
        },
        [type, withFile, related] as const,
      );
    const zone = page.locator(".chat .drop-zone");
    await drag("dragenter", false);
    assert.equal(await zone.count(), 0, "no drop zone for dragged text");
    await drag("dragenter", true);
    await zone.waitFor();
    assert.equal(await zone.textContent(), "Отпусти, чтобы отправить");
    await drag("dragleave", true, ".chat .chat-head");
    assert.equal(await zone.count(), 1, "moving onto the header stays inside the pane");
    await drag("dragleave", true);
    await zone.waitFor({ state: "detached" });
    await drag("dragenter", true);
    await drag("drop", true);
    await zone.waitFor({ state: "detached" });
    await page.locator(".composer .attach-file .file-name", { hasText: "заметки.txt" }).waitFor();

    await page.locator(".chat .messages .msg").first().click({ button: "right" });
    await page.locator(".ctx-menu button", { hasText: "Выбрать" }).click();
    await page.locator(".chat .messages.selecting").waitFor();
    assert.equal(await page.locator(".chat .composer").isVisible(), false, "the composer hides while selecting");
    await h.screenshot(page, "chat-selecting-light");
    await page.keyboard.press("Escape");
    await page.locator(".chat .messages.selecting").waitFor({ state: "detached" });
    await page.locator(".chat .composer .attach-file .file-name", { hasText: "заметки.txt" }).waitFor();
  });
});
