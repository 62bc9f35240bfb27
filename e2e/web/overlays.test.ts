import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Locator, Page } from "playwright-core";
import type { MessageJson } from "../../devservice/test/harness";
import { AppHarness } from "./app";
import { conversation, eventually, openChat } from "./conversation";

// Menus, the selection, forwarding, confirmations, pins and the image overlay of the real client
// against the dev service, with two users; screenshots of each overlay in both themes.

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

const row = (page: Page, id: number) => page.locator(`.chat .messages [data-id="${id}"]`);

async function menuLabels(page: Page): Promise<string[]> {
  const menu = page.locator(".ctx-menu");
  await menu.waitFor();
  return menu.locator(":scope > button, :scope > .ctx-sep").evaluateAll((els) =>
    els.map((el) =>
      el.classList.contains("ctx-sep")
        ? "—"
        : Array.from(el.childNodes)
            .filter((node) => node.nodeType === Node.TEXT_NODE)
            .map((node) => node.textContent)
            .join(""),
    ),
  );
}

async function rightClick(target: Locator): Promise<void> {
  await target.click({ button: "right" });
}

async function menuItem(page: Page, label: string): Promise<void> {
  await page.locator(".ctx-menu > button", { hasText: label }).click();
}

/** Waits for two painted frames (a string, so that the test's compiler adds nothing to it). */
async function settle(page: Page): Promise<void> {
  await page.evaluate("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))");
}

/** The direct chat alice–bob with one message of each kind. */
async function everyKind() {
  const direct = await chatOf("alice", "direct");
  const png = readFileSync(join(FIXTURES, "example-article.png"));
  const text = await say("bob", direct.id, "Текст от Боба");
  const mine = await say("alice", direct.id, "Мой текст");
  const image = await sendImage("alice", direct.id, png, "Подпись к картинке");
  const file = await sendFile("bob", direct.id, "план.pdf", Buffer.alloc(2000, 7));
  const gif = await rest<MessageJson>("bob", "POST", `/api/chats/${direct.id}/gifs`, { id: "party", reply_to: null });
  const call = await rest<{ call: { id: number } }>("alice", "POST", `/api/chats/${direct.id}/call`);
  await rest("alice", "POST", `/api/calls/${call.call.id}/hangup`);
  const last = await say("alice", direct.id, "Последнее");
  return { direct, text, mine, image, file, gif, last };
}

async function routeGifs(page: Page): Promise<void> {
  const gif = readFileSync(join(FIXTURES, "gif-party.gif"));
  await page.route(/^https:\/\/gifs\.localhost\//, (route) => route.fulfill({ body: gif, contentType: "image/gif" }));
}

describe("context menus", () => {
  it("offers each kind of message its items; text fields get their own menu, plain text none", async () => {
    const m = await everyKind();
    const page = await h.signedInPage("alice");
    await routeGifs(page);
    await openChat(page, "Боб");
    await row(page, m.last.id).waitFor();

    const cases: [string, Locator, string[]][] = [
      [
        "bob's text",
        row(page, m.text.id).locator(".bubble"),
        ["Ответить", "Переслать", "В избранное", "Копировать текст", "Выбрать", "Закрепить"],
      ],
      [
        "own text",
        row(page, m.mine.id).locator(".bubble"),
        [
          "Ответить",
          "Переслать",
          "В избранное",
          "Копировать текст",
          "Выбрать",
          "Закрепить",
          "Изменить",
          "—",
          "Удалить",
        ],
      ],
      [
        "own image",
        row(page, m.image.id).locator(".bubble .text.caption"),
        [
          "Ответить",
          "Переслать",
          "В избранное",
          "Открыть",
          "Копировать картинку",
          "Сохранить картинку как…",
          "Копировать подпись",
          "Выбрать",
          "Закрепить",
          "—",
          "Удалить",
        ],
      ],
      [
        "bob's file",
        row(page, m.file.id).locator(".bubble"),
        ["Ответить", "Переслать", "В избранное", "Выбрать", "Закрепить"],
      ],
      [
        "bob's gif",
        row(page, m.gif.id).locator(".bubble"),
        ["Ответить", "Переслать", "В избранное", "Выбрать", "Закрепить"],
      ],
      ["call record", page.locator(".chat .messages .call-msg").last(), ["Закрепить"]],
    ];
    for (const [what, target, expected] of cases) {
      await target.scrollIntoViewIfNeeded();
      await rightClick(target);
      assert.deepEqual(await menuLabels(page), expected, what);
      assert.equal(await page.locator(".ctx-menu .ctx-reactions button").count(), 7, what);
      await page.keyboard.press("Escape");
      await page.locator(".ctx-menu").waitFor({ state: "detached" });
    }

    // The danger item and a menu that fits the window near its edge.
    await rightClick(row(page, m.mine.id).locator(".bubble"));
    assert.equal(await page.locator(".ctx-menu > button.danger-item").textContent(), "🗑Удалить");
    await page.mouse.click(5, 5);
    await page.locator(".ctx-menu").waitFor({ state: "detached" });
    const box = await page.evaluate(() => ({ w: window.innerWidth, h: window.innerHeight }));
    await page.mouse.click(box.w - 3, box.h - 3, { button: "right" });
    assert.equal(await page.locator(".ctx-menu").count(), 0, "plain page: no menu");

    // A reaction from the menu's row.
    await rightClick(row(page, m.text.id).locator(".bubble"));
    await page.locator(".ctx-reactions button", { hasText: "🔥" }).click();
    await row(page, m.text.id).locator(".reaction.mine", { hasText: "🔥" }).waitFor();
    // The hover bar's reaction button: only the row; "＋" turns it into the emoji popup at its place.
    await row(page, m.text.id).hover();
    await row(page, m.text.id).locator(".msg-actions button[title='Реакция']").click();
    await page.locator(".ctx-menu .ctx-reactions").waitFor();
    assert.equal(await page.locator(".ctx-menu > button").count(), 0);
    const menuBox = await page.locator(".ctx-menu").boundingBox();
    await page.locator(".ctx-reactions button[title='Все смайлики']").click();
    const popup = page.locator(".emoji-popup");
    await popup.waitFor();
    assert.equal(await page.locator(".ctx-menu").count(), 0);
    const popupBox = await popup.boundingBox();
    assert.ok(menuBox && popupBox && Math.abs(popupBox.x - menuBox.x) < 1, JSON.stringify([menuBox, popupBox]));
    // The first tab may be the short recent list: pick from the last category.
    await popup.locator(".emoji-tabs button").last().click();
    const choice = popup.locator(".emoji-grid button").nth(3);
    const emoji = (await choice.textContent()) ?? "";
    await choice.click();
    await popup.waitFor({ state: "detached" });
    await row(page, m.text.id).locator(".reaction.mine", { hasText: emoji }).waitFor();

    // The sidebar's search field: the text-field menu.
    const search = page.getByPlaceholder("Поиск по чатам и сообщениям");
    await search.fill("тест");
    await search.selectText();
    await rightClick(search);
    assert.deepEqual(await menuLabels(page), ["Вырезать", "Копировать", "Вставить", "Выделить всё"]);
    await page.keyboard.press("Escape");

    // Sidebar chat menu of the group (alice owns it) and the user menu on the header.
    const groupItem = page.locator(".chat-list .chat-item:not(.found)", { hasText: "Команда" });
    await rightClick(groupItem);
    assert.deepEqual(await menuLabels(page), [
      "Открыть",
      "Войти в голосовую",
      "Отметить прочитанным",
      "—",
      "Выйти из группы",
      "Удалить группу",
    ]);
    await menuItem(page, "Отметить прочитанным");
    await groupItem.locator(".badge").waitFor({ state: "detached" });
    await rightClick(groupItem);
    assert.deepEqual(await menuLabels(page), [
      "Открыть",
      "Войти в голосовую",
      "—",
      "Выйти из группы",
      "Удалить группу",
    ]);
    await page.keyboard.press("Escape");
    await rightClick(page.locator(".chat-head-info"));
    assert.deepEqual(await menuLabels(page), ["Написать", "Позвонить", "Скопировать ник @bob"]);
    await page.keyboard.press("Escape");
  });

  it("pins from the menu and cycles the pins in the bar", async () => {
    const group = await chatOf("alice", "group");
    const a = await say("alice", group.id, "Первый важный");
    const b = await say("bob", group.id, "Второй важный");
    const page = await h.signedInPage("alice");
    await openChat(page, "Команда");
    const bar = page.locator(".pin-bar");
    await bar.waitFor();
    assert.equal(await bar.locator(".pin-text b").textContent(), "Закреплено · Боб");

    for (const id of [a.id, b.id]) {
      await rightClick(row(page, id).locator(".bubble"));
      await menuItem(page, "Закрепить");
    }
    await bar.locator(".pin-text b", { hasText: " из 3" }).waitFor();
    const seen: { head: string; text: string }[] = [];
    for (let i = 0; i < 4; i++) {
      const [head, text] = await bar.locator(".pin-text > *").allTextContents();
      seen.push({ head, text });
      await bar.locator(".pin-main").click();
    }
    assert.deepEqual(
      seen.map((s) => s.head.split(" · ").slice(0, 2).join(" · ")),
      ["Закреплено · 1 из 3", "Закреплено · 2 из 3", "Закреплено · 3 из 3", "Закреплено · 1 из 3"],
    );
    assert.deepEqual(seen[3], seen[0], "after the last comes the first");
    assert.deepEqual(
      seen
        .slice(0, 3)
        .map((s) => s.text)
        .sort(),
      ["@carol ты завтра с нами?", "Первый важный", "Второй важный"].sort(),
    );

    await rightClick(row(page, a.id).locator(".bubble"));
    assert.ok((await menuLabels(page)).includes("Открепить"));
    await page.keyboard.press("Escape");
    await bar.locator("button[title='Открепить']").click();
    await bar.locator(".pin-text b", { hasText: " из 2" }).waitFor();
  });
});

describe("selection, forwarding and deleting", () => {
  it("selects three messages and forwards them to another chat; the other user sees them there", async () => {
    const direct = await chatOf("alice", "direct");
    const ms = [
      await say("alice", direct.id, "Раз"),
      await say("bob", direct.id, "Два"),
      await say("alice", direct.id, "Три"),
    ];
    const group = await chatOf("bob", "group");
    const bob = await h.signedInPage("bob");
    await openChat(bob, "Команда");
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");

    await rightClick(row(page, ms[2].id).locator(".bubble"));
    await menuItem(page, "Выбрать");
    await row(page, ms[0].id).click();
    await row(page, ms[1].id).click();
    const bar = page.locator(".select-bar");
    assert.equal(await bar.locator(".select-count").textContent(), "Выбрано: 3");
    assert.equal(await bar.locator(".select-action.danger").isDisabled(), true, "bob's message cannot be deleted");
    assert.equal(
      await bar.locator(".select-action.danger").getAttribute("title"),
      "Удалять можно только свои сообщения",
    );
    await bar.locator(".select-action", { hasText: "↪ Переслать" }).click();

    const dialog = page.locator(".modal.forward");
    assert.equal(await dialog.locator("h2").textContent(), "Переслать 3 сообщения");
    const titles = await dialog.locator(".forward-list .chat-title").allTextContents();
    assert.equal(titles[0], "Избранное");
    await dialog.getByPlaceholder("Кому").fill("  кома ");
    assert.deepEqual(await dialog.locator(".forward-list .chat-title").allTextContents(), ["Команда"]);
    await dialog.locator(".chat-item", { hasText: "Команда" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".chat-head-title", { hasText: "Команда" }).waitFor();
    assert.equal(await page.locator(".select-bar").count(), 0, "the selection ended");

    const forwarded = bob.locator(".chat .messages .msg", { has: bob.locator(".forwarded") });
    await eventually(
      () => forwarded.locator(".text").allTextContents(),
      (t) => t.slice(-3).join() === "Раз,Два,Три",
      "bob sees the copies in order",
    );
    const copies = await h.service.call<MessageJson[]>("GET", `/api/chats/${group.id}/messages`, {
      token: await h.token("bob"),
    });
    const newest = [...copies.json].sort((x, y) => x.id - y.id).slice(-3);
    assert.deepEqual(
      newest.map((c) => [c.body, typeof c.fwd_from === "number"]),
      [
        ["Раз", true],
        ["Два", true],
        ["Три", true],
      ],
    );
  });

  it("a failed forward says so and a second choice forwards again", async () => {
    const direct = await chatOf("alice", "direct");
    const m = await say("alice", direct.id, "Перешлю");
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");
    await h.service.call("POST", "/__control/faults", {
      body: { path: `/api/messages/${m.id}/forward`, status: 500, times: 1 },
    });
    await rightClick(row(page, m.id).locator(".bubble"));
    await menuItem(page, "Переслать");
    const dialog = page.locator(".modal.forward");
    await dialog.locator(".chat-item", { hasText: "Избранное" }).click();
    await dialog.locator(".error.small", { hasText: "Не получилось переслать" }).waitFor();
    await dialog.locator(".chat-item", { hasText: "Избранное" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".chat-head-title", { hasText: "Избранное" }).waitFor();
    await page.locator(".chat .messages .msg", { hasText: "Перешлю" }).waitFor();
  });

  it("deletes after a confirmation; Отмена and Escape keep the messages", async () => {
    const direct = await chatOf("alice", "direct");
    const a = await say("alice", direct.id, "Удалю раз");
    const b = await say("alice", direct.id, "Удалю два");
    const bob = await h.signedInPage("bob");
    await openChat(bob, "Алиса");
    await row(bob, b.id).waitFor();
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");

    await rightClick(row(page, a.id).locator(".bubble"));
    await menuItem(page, "Удалить");
    const ask = page.locator(".modal.ask");
    assert.equal(await ask.locator("h2").textContent(), "Удалить сообщение?");
    await ask.locator("button", { hasText: "Отмена" }).click();
    await ask.waitFor({ state: "detached" });

    await rightClick(row(page, a.id).locator(".bubble"));
    await menuItem(page, "Выбрать");
    await row(page, b.id).click();
    await page.locator(".select-action.danger").click();
    assert.equal(await ask.locator("h2").textContent(), "Удалить 2 сообщения?");
    assert.equal(await ask.locator("p").textContent(), "Они пропадут у всех участников чата.");
    await page.keyboard.press("Escape");
    await ask.waitFor({ state: "detached" });
    assert.equal(await row(page, a.id).count(), 1);

    await rightClick(row(page, a.id).locator(".bubble"));
    await menuItem(page, "Выбрать");
    await row(page, b.id).click();
    await page.locator(".select-action.danger").click();
    // The confirm button has the focus: Enter confirms.
    await page.keyboard.press("Enter");
    await row(page, a.id).waitFor({ state: "detached" });
    await row(page, b.id).waitFor({ state: "detached" });
    await page.locator(".composer").waitFor();
    await row(bob, b.id).waitFor({ state: "detached" });
  });

  it("Escape closes a menu; in selecting mode it closes the dialog and ends the selection with it", async () => {
    const direct = await chatOf("alice", "direct");
    const a = await say("alice", direct.id, "Эскейп");
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");

    await rightClick(row(page, a.id).locator(".bubble"));
    await page.keyboard.press("Escape");
    await page.locator(".ctx-menu").waitFor({ state: "detached" });

    await rightClick(row(page, a.id).locator(".bubble"));
    await menuItem(page, "Выбрать");
    await page.locator(".select-bar").waitFor();
    await rightClick(row(page, a.id).locator(".bubble"));
    await menuItem(page, "Переслать");
    await page.locator(".modal.forward").waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".modal.forward").waitFor({ state: "detached" });
    // The chat view's own rule: Escape in selecting mode ends it, whoever else used the key.
    await page.locator(".select-bar").waitFor({ state: "detached" });
    await page.locator(".composer").waitFor();
  });
});

describe("overlays on screen", () => {
  for (const theme of ["light", "dark"] as const) {
    it(`menu, forward dialog, confirmation and image overlay (${theme})`, async () => {
      const m = await everyKind();
      const page = await h.signedInPage("alice", { colorScheme: theme, storage: { "vyntra.theme": theme } });
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.origin });
      await routeGifs(page);
      await openChat(page, "Боб");
      const image = row(page, m.image.id);
      await image.locator(".image-box img").waitFor();

      await rightClick(image.locator(".text.caption"));
      await page.locator(".ctx-menu").waitFor();
      await settle(page);
      await h.screenshot(page, `overlay-menu-${theme}`);
      await page.keyboard.press("Escape");

      await rightClick(row(page, m.mine.id).locator(".bubble"));
      await menuItem(page, "Переслать");
      await page.locator(".modal.forward .chat-item").first().waitFor();
      await settle(page);
      await h.screenshot(page, `overlay-forward-${theme}`);
      await page.keyboard.press("Escape");

      await rightClick(row(page, m.mine.id).locator(".bubble"));
      await menuItem(page, "Удалить");
      await page.locator(".modal.ask").waitFor();
      await settle(page);
      await h.screenshot(page, `overlay-ask-${theme}`);
      await page.keyboard.press("Escape");

      await image.locator(".image-box").click();
      const viewer = page.locator(".viewer");
      await viewer.locator("img").waitFor();
      assert.equal(await viewer.locator(".viewer-caption").textContent(), "Подпись к картинке");
      assert.match(
        (await viewer.locator(".viewer-bar span").first().textContent()) ?? "",
        /^Алиса · \d+ \S+ в \d\d:\d\d$/,
      );
      await viewer.locator("img").click({ button: "right" });
      await viewer.locator(".ctx-menu").waitFor();
      await settle(page);
      await h.screenshot(page, `overlay-image-${theme}`);
      await viewer.locator(".ctx-menu button", { hasText: "Копировать картинку" }).click();
      await viewer.locator(".viewer-note", { hasText: "Скопировано" }).waitFor();
      const clipped = await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types));
      assert.ok(
        clipped.some((t) => t.startsWith("image/")),
        JSON.stringify(clipped),
      );
      // A press outside the image and its bar closes the overlay; Escape too.
      await page.mouse.click(5, 300);
      await viewer.waitFor({ state: "detached" });
      await image.locator(".image-box").click();
      await viewer.locator("img").waitFor();
      await page.keyboard.press("Escape");
      await viewer.waitFor({ state: "detached" });
    });
  }
});
