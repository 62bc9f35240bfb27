import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Page } from "playwright-core";
import type { ChatJson } from "../../devservice/test/harness";
import { AppHarness } from "./app";
import { eventually } from "./conversation";

// Keyboard focus in a chat list far longer than its viewport, where only the chats near the
// viewport are in the page: the focused chat keeps its focus while it moves or scrolls away, and
// Tab and Shift+Tab walk the chats in the list's order.

const COUNT = 2000;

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

/** The login of the other member of a seeded chat. */
async function peerOf(title: string): Promise<string> {
  const chats = (await h.service.call<ChatJson[]>("GET", "/api/chats", { token: await h.token("alice") })).json;
  const aliceId = chats.find((c) => c.kind === "saved")!.members[0];
  return h.service.login(`seed${aliceId}_${title.slice("Собеседник ".length)}`);
}

const settle = (page: Page) =>
  page.evaluate("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))");

/** What has the keyboard focus: a chat item's title and preview, or the tag of anything else. */
function focused(
  page: Page,
): Promise<{ title: string | null; preview: string | null; tag: string; ring: boolean; above: string | null }> {
  return page.evaluate(() => {
    const active = document.activeElement;
    const item = active?.closest(".chat-list .chat-item:not(.found)");
    return {
      title: item?.querySelector(".chat-title")?.textContent ?? null,
      preview: item?.querySelector(".preview")?.textContent ?? null,
      tag: active?.tagName ?? "",
      ring: active?.matches(":focus-visible") ?? false,
      // The title of the item drawn right above it.
      above: item?.previousElementSibling?.querySelector(".chat-title")?.textContent ?? null,
    };
  });
}

/** Titles of the chat items in the page, top to bottom. */
const drawnTitles = (page: Page) =>
  page.$$eval(".chat-list .chat-item:not(.found) .chat-title", (titles) => titles.map((t) => t.textContent ?? ""));

const scrollListTo = (page: Page, top: number) =>
  page.$eval(
    ".chat-list",
    (list, y) => {
      list.scrollTop = y;
    },
    top,
  );

/** Focuses the first chat item whose top is inside the list's viewport; returns its title. */
async function focusFirstVisible(page: Page): Promise<string> {
  const title = await page.$eval(".chat-list", (list) => {
    const top = list.getBoundingClientRect().top;
    const items = Array.from(list.querySelectorAll<HTMLElement>(".chat-item:not(.found)"));
    const item = items.find((i) => i.getBoundingClientRect().top >= top);
    if (!item) throw new Error("no chat item in the viewport");
    item.focus();
    return item.querySelector(".chat-title")?.textContent ?? "";
  });
  assert.equal((await focused(page)).title, title);
  return title;
}

describe("keyboard focus in a chat list of 2,000 chats", () => {
  it("stays on a chat far down the list that gets a message and moves to the top, and Tab goes on in the new order", async () => {
    const seeded = await h.seedChats("alice", COUNT);
    const page = await h.signedInPage("alice");
    const [first, second] = await drawnTitles(page);
    await scrollListTo(page, 30_000);
    await settle(page);
    await page.keyboard.press("Shift"); // a keyboard user: the focused item shows its ring
    const title = await focusFirstVisible(page);
    const ring = (await focused(page)).ring;

    const peer = await peerOf(title);
    const sent = await h.service.say(peer, seeded.find((c) => c.title === title)!.id, "Сдвигаю тебя наверх");
    const now = await eventually(
      () => focused(page),
      (f) => f.title !== title || f.preview === "Сдвигаю тебя наверх",
      "the message arrives",
    );
    assert.deepEqual(
      { title: now.title, preview: now.preview, tag: now.tag, ring: now.ring },
      { title, preview: "Сдвигаю тебя наверх", tag: "BUTTON", ring },
    );
    // It is the second chat now: after it comes the one that was second, before it the first.
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).title, second);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal((await focused(page)).title, first);

    // The message is deleted: the chat goes back down to its place, far below the viewport.
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).title, title);
    const n = Number(title.slice("Собеседник ".length));
    assert.equal((await h.service.call("DELETE", `/api/messages/${sent.id}`, { token: peer })).status, 200);
    await eventually(
      () => focused(page),
      (f) => f.title !== title || f.above === `Собеседник ${n + 1}`,
      "the chat is back in its place",
    );
    assert.equal((await focused(page)).title, title);
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).title, `Собеседник ${n - 1}`);
  });

  it("stays on a chat the list is wheel-scrolled far away from, and Tab and Shift+Tab go on from it", async () => {
    await h.seedChats("alice", COUNT);
    const page = await h.signedInPage("alice");
    const titles = await drawnTitles(page);
    await page.locator(".chat-list .chat-item:not(.found)").nth(4).focus();
    assert.equal((await focused(page)).title, titles[4]);

    const box = (await page.locator(".chat-list").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 30; i++) await page.mouse.wheel(0, 1000);
    await eventually(
      () => page.$eval(".chat-list", (list) => list.scrollTop),
      (top) => top >= 20_000,
      "the wheel scrolls the list",
    );
    await settle(page);
    assert.equal((await focused(page)).title, titles[4]);

    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).title, titles[5]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal((await focused(page)).title, titles[3]);
  });

  it("is entered at the first chat listed by Tab from the search field, and at the last by Shift+Tab from the first message hit", async () => {
    await h.seedChats("alice", COUNT);
    const page = await h.signedInPage("alice");
    const field = page.getByPlaceholder("Поиск по чатам и сообщениям");
    await field.fill("собеседник");
    await page.locator(".chat-list .chat-item.found").first().waitFor();
    await settle(page);

    await page.locator(".chat-list .chat-item.found").first().focus();
    await page.keyboard.press("Shift+Tab");
    assert.equal((await focused(page)).title, "Собеседник 1");
    await page.keyboard.press("Shift+Tab");
    assert.equal((await focused(page)).title, "Собеседник 2");

    await scrollListTo(page, 30_000);
    await settle(page);
    await field.focus();
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).title, `Собеседник ${COUNT}`);
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).title, `Собеседник ${COUNT - 1}`);
  });
});
