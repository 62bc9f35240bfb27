import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Locator, Page } from "playwright-core";
import type { ChatJson, MessageJson } from "../../devservice/test/harness";
import { AppHarness } from "./app";
import { eventually } from "../../testkit/async";

// The composer of the real client, with two users signed in side by side: what alice writes,
// replies, edits, reacts, drops and pastes reaches bob.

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

async function chatId(nick: string, kind: string): Promise<number> {
  const reply = await h.service.call<ChatJson[]>("GET", "/api/chats", { token: await h.token(nick) });
  const chat = reply.json.find((c) => c.kind === kind);
  assert.ok(chat, `no ${kind} chat for ${nick}`);
  return chat.id;
}

async function messagesOf(nick: string, chat: number): Promise<MessageJson[]> {
  return (
    await h.service.call<MessageJson[]>("GET", `/api/chats/${chat}/messages?before=0&limit=50`, {
      token: await h.token(nick),
    })
  ).json;
}

async function openChat(page: Page, title: string): Promise<Locator> {
  await page.locator(".chat-list .chat-item:not(.found)", { hasText: title }).first().click();
  await page.locator(".chat-head-title", { hasText: title.replace(/^#/, "") }).waitFor();
  const field = page.getByPlaceholder("Сообщение");
  await field.waitFor();
  return field;
}

/** Counts the page's requests that send a text message. */
function countSends(page: Page): { readonly count: number } {
  const seen = { count: 0 };
  page.on("request", (r) => {
    if (r.method() === "POST" && /\/api\/chats\/\d+\/messages$/.test(new URL(r.url()).pathname)) seen.count++;
  });
  return seen;
}

async function dropFile(page: Page, name: string, text: string): Promise<void> {
  await page.evaluate(
    ([n, t]) => {
      const data = new DataTransfer();
      data.items.add(new File([t], n, { type: "text/plain" }));
      const target = document.querySelector(".messages") ?? document.querySelector(".chat");
      if (!target) throw new Error("no chat pane");
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
      }
    },
    [name, text] as const,
  );
}

async function pastePicture(page: Page, name: string, colour: string): Promise<boolean> {
  return page.evaluate(
    async ([n, c]) => {
      const canvas = document.createElement("canvas");
      canvas.width = 64;
      canvas.height = 48;
      const g = canvas.getContext("2d");
      if (!g) throw new Error("no canvas");
      g.fillStyle = c;
      g.fillRect(0, 0, 64, 48);
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
      if (!blob) throw new Error("no picture");
      const file = new File([blob], n, { type: "image/png" });
      const data = new DataTransfer();
      data.items.add(file);
      const field = document.querySelector(".composer-row textarea");
      if (!field) throw new Error("no field");
      const paste = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
      field.dispatchEvent(paste);
      return paste.defaultPrevented;
    },
    [name, colour] as const,
  );
}

describe("composer between two users", () => {
  it("sends, replies and edits, and bob sees each", async () => {
    const direct = await chatId("alice", "direct");
    const [alice, bob] = await Promise.all([h.signedInPage("alice"), h.signedInPage("bob")]);
    const field = await openChat(alice, "Боб");
    await openChat(bob, "Алиса");
    const sends = countSends(alice);

    await field.fill("Первое из композера");
    await field.press("Enter");
    await field.press("Enter");
    await bob.locator(".msg .text", { hasText: "Первое из композера" }).waitFor();
    // Alice's field empties when her own copy arrives, which may come a moment after Bob's.
    await eventually(
      () => field.inputValue(),
      (v) => v === "",
      "the emptied field",
    );
    assert.equal(sends.count, 1);

    // Reply through the hover bar of bob's message.
    const bobsRow = alice.locator(".msg:not(.mine)", { hasText: "Привет, всё хорошо" }).last();
    await bobsRow.hover();
    await bobsRow.getByTitle("Ответить").click();
    const modeBar = alice.locator(".composer-mode");
    assert.match((await modeBar.textContent()) ?? "", /^Ответ Боб: Привет, всё хорошо/);
    await field.fill("Ответ на твоё");
    await h.screenshot(alice, "composer-reply-light");
    await field.press("Enter");
    await modeBar.waitFor({ state: "detached" });
    const replied = bob.locator(".msg", { hasText: "Ответ на твоё" });
    await replied.locator(".reply-quote").waitFor();
    const stored = await eventually(
      () => messagesOf("bob", direct),
      (l) => l.some((m) => m.body === "Ответ на твоё"),
      "reply stored",
    );
    const original = stored.find((m) => m.body.startsWith("Привет, всё хорошо"));
    assert.equal(stored.find((m) => m.body === "Ответ на твоё")?.reply_to, original?.id);

    // ArrowUp on the empty field edits the last own text.
    await field.press("ArrowUp");
    assert.equal(await modeBar.textContent(), "Изменение: Ответ на твоё✕");
    assert.equal(await field.inputValue(), "Ответ на твоё");
    assert.equal(await alice.getByTitle("GIF").isDisabled(), true);
    await field.fill("Ответ, исправленный");
    await field.press("Enter");
    await bob.locator(".msg .text", { hasText: "Ответ, исправленный" }).waitFor();
    // Alice's field empties when her own copy arrives, which may come a moment after Bob's.
    await eventually(
      () => field.inputValue(),
      (v) => v === "",
      "the emptied field",
    );
    assert.equal(sends.count, 2);

    // A draft stays with its chat.
    await field.fill("черновик");
    await openChat(alice, "Избранное");
    assert.equal(await field.inputValue(), "");
    await openChat(alice, "Боб");
    assert.equal(await field.inputValue(), "черновик");
  });

  it("a reaction given in the message list reaches the other user", async () => {
    const [alice, bob] = await Promise.all([h.signedInPage("alice"), h.signedInPage("bob")]);
    await openChat(alice, "#Команда");
    await openChat(bob, "#Команда");
    const row = (page: Page) => page.locator(".msg", { hasText: "Да, буду" }).locator(".reaction", { hasText: "👍" });
    assert.match((await row(alice).textContent()) ?? "", /👍\s*1/);
    await row(bob).click();
    await eventually(
      () => row(alice).textContent(),
      (t) => /👍\s*2/.test(t ?? ""),
      "bob's reaction at alice's",
    );
  });

  it("Enter inside an input-method composition does not send; after it ends, Enter sends once", async () => {
    const alice = await h.signedInPage("alice");
    const field = await openChat(alice, "Боб");
    const sends = countSends(alice);
    await field.fill("nihao");
    await field.dispatchEvent("compositionstart", { data: "" });
    await field.press("Enter");
    await field.evaluate((el) =>
      el.dispatchEvent(
        new KeyboardEvent("keydown", {
          key: "Enter",
          isComposing: true,
          keyCode: 229,
          bubbles: true,
          cancelable: true,
        }),
      ),
    );
    await field.dispatchEvent("compositionend", { data: "你好" });
    assert.equal(sends.count, 0);
    assert.match(await field.inputValue(), /^nihao/);

    await field.fill("你好");
    await field.press("Enter");
    await alice.locator(".msg.mine .text", { hasText: "你好" }).waitFor();
    assert.equal(sends.count, 1);
  });

  it("uploads a dropped file and a pasted picture; bob receives both", async () => {
    const direct = await chatId("alice", "direct");
    const [alice, bob] = await Promise.all([h.signedInPage("alice"), h.signedInPage("bob")]);
    const field = await openChat(alice, "Боб");
    await openChat(bob, "Алиса");

    await dropFile(alice, "заметки.txt", "список дел");
    await alice.locator(".attach-file .file-name", { hasText: "заметки.txt" }).waitFor();
    assert.equal(await pastePicture(alice, "shot.png", "#2a9d8f"), true);
    await alice.locator(".staged .staged-item img").waitFor();
    assert.equal(await alice.locator(".attach-note.warn").count(), 1);
    await field.fill("Подпись к картинке");
    await h.screenshot(alice, "composer-attachments-light");

    await field.press("Enter");
    await alice.locator(".attach-panel").waitFor({ state: "detached" });
    assert.equal(await field.inputValue(), "");
    const sent = await eventually(
      () => messagesOf("bob", direct),
      (l) => l.some((m) => m.kind === "image") && l.some((m) => m.kind === "file"),
      "both uploads stored",
    );
    const image = sent.find((m) => m.kind === "image");
    const file = sent.find((m) => m.kind === "file");
    assert.equal((JSON.parse(image?.body ?? "{}") as { caption?: string }).caption, "Подпись к картинке");
    assert.equal((JSON.parse(file?.body ?? "{}") as { name?: string }).name, "заметки.txt");
    await bob.locator(".msg .file-box", { hasText: "заметки.txt" }).waitFor();
    await bob.locator(".msg .image-box img").first().waitFor();
  });
});

describe("composer in the dark theme", () => {
  it("looks right with a reply and with attachments", async () => {
    const alice = await h.signedInPage("alice", { storage: { "vyntra.theme": "dark" } });
    const field = await openChat(alice, "Боб");
    const bobsRow = alice.locator(".msg:not(.mine)", { hasText: "Привет, всё хорошо" }).last();
    await bobsRow.hover();
    await bobsRow.getByTitle("Ответить").click();
    await field.fill("Ответ в тёмной теме");
    await h.screenshot(alice, "composer-reply-dark");

    await alice.locator(".composer-mode .icon-btn").click();
    await dropFile(alice, "отчёт.pdf", "%PDF-1.4");
    await pastePicture(alice, "shot.png", "#e76f51");
    await alice.locator(".staged .staged-item img").waitFor();
    await alice.locator(".attach-keep").click();
    await alice.locator(".attach-note:not(.warn)", { hasText: "останется на сервере, пока не удалят" }).waitFor();
    await h.screenshot(alice, "composer-attachments-dark");
  });
});
