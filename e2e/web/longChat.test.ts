import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { AppHarness } from "./app";
import { conversation, eventually, openChat } from "./conversation";

// The message list's scrolling rules over one long loaded chat, with only the rows near the
// viewport in the document: the real chat view over a store filled in place.

let h: AppHarness;
before(async () => {
  h = await AppHarness.start();
});
after(async () => {
  await h?.close();
});

/** Calls the page's `window.__longChat` (newest, oldest, append, prepend, jump). */
const call = <T>(page: Page, code: string) => page.evaluate<T>(`window.__longChat.${code}`);

/** Waits for n painted frames (a string: the test runner's transform must not touch page code). */
const frames = (page: Page, n = 3) =>
  page.evaluate(
    `new Promise((resolve) => { let left = ${n}; const step = () => (left-- === 0 ? resolve() : requestAnimationFrame(step)); step(); })`,
  );

const measures = (page: Page) =>
  page.$eval(".chat .messages", (el) => ({
    top: el.scrollTop,
    toBottom: el.scrollHeight - el.scrollTop - el.clientHeight,
    rows: el.querySelectorAll("[data-id]").length,
  }));

const scrollListTo = (page: Page, top: number) =>
  page.$eval(
    ".chat .messages",
    (el, y) => {
      el.scrollTop = y;
    },
    top,
  );

/** The first row in the pane below its top, and how far below the pane's top it is drawn. */
const watchedRow = (page: Page) =>
  page.$eval(".chat .messages", (el) => {
    const box = el.getBoundingClientRect();
    for (const row of Array.from(el.querySelectorAll<HTMLElement>("[data-id]"))) {
      const top = row.getBoundingClientRect().top - box.top;
      if (top >= 40) return { id: Number(row.dataset.id), top };
    }
    throw new Error("no row in the pane");
  });

const rowTop = (page: Page, id: number) =>
  page.$eval(
    ".chat .messages",
    (el, rowId) => {
      const row = el.querySelector(`[data-id="${rowId}"]`);
      return row ? row.getBoundingClientRect().top - el.getBoundingClientRect().top : null;
    },
    id,
  );

/** `read` after one more scroll to the top and a frame. */
const upToTop =
  <T>(page: Page, read: () => Promise<T>) =>
  async (): Promise<T> => {
    await scrollListTo(page, 0);
    await frames(page, 1);
    return read();
  };

/** How far the centre of the row with this id is from the pane's centre (null when it is not drawn). */
const offCentre = (page: Page, id: number) =>
  page.$eval(
    ".chat .messages",
    (el, rowId) => {
      const box = el.getBoundingClientRect();
      const r = el.querySelector(`[data-id="${rowId}"]`)?.getBoundingClientRect();
      return r ? r.top + r.height / 2 - (box.top + box.height / 2) : null;
    },
    id,
  );

/** A click on the list's background beside the rows, which gives the list the keyboard. */
async function focusList(page: Page): Promise<void> {
  const box = await page.locator(".chat .messages").boundingBox();
  assert.ok(box);
  await page.mouse.click(box.x + 4, box.y + box.height / 2);
}

const drawnIds = (page: Page) =>
  page.$$eval(".chat .messages [data-id]", (rows) => rows.map((r) => Number((r as HTMLElement).dataset.id)));

/** Scrolls to the top until the oldest row is drawn there and nothing more is loading. */
async function toOldest(page: Page, oldest: number): Promise<void> {
  await eventually(
    upToTop(page, async () => ({
      drawn: (await drawnIds(page)).includes(oldest),
      loading: await page.locator(".chat .messages .muted.small").count(),
    })),
    (m) => m.drawn && m.loading === 0,
    "the oldest row drawn",
    20_000,
  );
  await frames(page);
}

/** Keys and scroll bar drags over a list whose rows far from the pane are not drawn. */
async function checkEnds(page: Page, oldest: number, newest: number): Promise<void> {
  const pane = await page.$eval(".chat .messages", (el) => el.clientHeight);
  await scrollListTo(page, 0);
  await frames(page, 6);
  await focusList(page);
  await page.keyboard.press("End");
  await frames(page, 10);
  let m = await measures(page);
  assert.ok(m.toBottom < 2, `End: ${m.toBottom} px above the bottom`);
  assert.ok((await drawnIds(page)).includes(newest), "End: the newest row drawn");
  await page.keyboard.press("Home");
  await frames(page, 10);
  m = await measures(page);
  assert.equal(m.top, 0, "Home: at the top");
  assert.ok((await drawnIds(page)).includes(oldest), "Home: the oldest row drawn");
  // A page moves the rows on screen by seven eighths of the pane, as the browser's own paging does.
  for (const [key, from] of [
    ["PageDown", "Home"],
    ["PageUp", "End"],
    ["PageUp", "PageUp"],
  ]) {
    await page.keyboard.press(from);
    await frames(page, 10);
    const before = await watchedRow(page);
    await page.keyboard.press(key);
    await frames(page, 10);
    const after = await rowTop(page, before.id);
    const moved = after === null ? null : after - before.top;
    const step = (key === "PageDown" ? -1 : 1) * Math.round(pane * 0.875);
    assert.ok(
      moved !== null && Math.abs(moved - step) <= 1,
      `${key} after ${from}: the rows moved by ${moved}, not ${step}`,
    );
  }
  // The thumb dragged to the top, then to the bottom: the scroll offset goes there at once.
  await scrollListTo(page, 0);
  await frames(page, 10);
  m = await measures(page);
  assert.equal(m.top, 0, "dragged to the top: at the top");
  assert.ok((await drawnIds(page)).includes(oldest), "dragged to the top: the oldest row drawn");
  await page.$eval(".chat .messages", (el) => {
    el.scrollTop = el.scrollHeight;
  });
  await frames(page, 10);
  m = await measures(page);
  assert.ok(m.toBottom < 2, `dragged to the bottom: ${m.toBottom} px above the bottom`);
  assert.ok((await drawnIds(page)).includes(newest), "dragged to the bottom: the newest row drawn");
}

async function open(size: number, theme = "light"): Promise<Page> {
  const page = await h.newPage({ path: `fixtures/long-chat.html?n=${size}&theme=${theme}` });
  await page.locator(".chat .messages [data-id]").first().waitFor();
  await frames(page);
  return page;
}

for (const size of [5_000, 50_000]) {
  describe(`a chat of ${size} loaded messages`, () => {
    it("opens at its newest message with only the rows near the pane drawn, and follows new messages", async () => {
      const page = await open(size);
      const newest = await call<number>(page, "newest()");
      await page.locator(`.chat .messages [data-id="${newest}"]`).waitFor();
      let m = await measures(page);
      assert.ok(m.toBottom < 2, `opened ${m.toBottom} px above the bottom`);
      assert.ok(m.rows < 200, `${m.rows} rows drawn`);
      for (let i = 0; i < 3; i++) {
        const id = await call<number>(page, "append()");
        await page.locator(`.chat .messages [data-id="${id}"]`).waitFor();
        await frames(page);
        m = await measures(page);
        assert.ok(m.toBottom < 2, `${m.toBottom} px above the bottom after a new message`);
      }
      // Scrolled up, a new message does not move the view.
      await scrollListTo(page, m.top - 300);
      await frames(page);
      const reading = await watchedRow(page);
      const { top } = await measures(page);
      await call(page, "append()");
      await frames(page);
      assert.equal(await rowTop(page, reading.id), reading.top);
      assert.equal((await measures(page)).top, top, "scrollTop changed");
      await page.close();
    });

    it("reaches either end in one key press or drag", async () => {
      const page = await open(size);
      await checkEnds(page, await call<number>(page, "oldest()"), await call<number>(page, "newest()"));
      await page.close();
    });

    it("centres a jump to the 5th message from the bottom, twice", async () => {
      const page = await open(size);
      const target = (await call<number>(page, "oldest()")) + 4;
      for (let round = 0; round < 2; round++) {
        await call(page, `jump(${target})`);
        await eventually(
          () => offCentre(page, target),
          (d) => d !== null && Math.abs(d) <= 2,
          `round ${round}`,
          4000,
        );
        await page.$eval(".chat .messages", (el) => {
          el.scrollTop = el.scrollHeight;
        });
        await frames(page, 30);
      }
      await page.close();
    });

    it("keeps the row on screen within 1 px while scrolling up to the oldest and when older pages come in", async () => {
      const page = await open(size);
      // Far up by steps, as a wheel does: the rows on screen move by exactly the step.
      for (let i = 0; i < 12; i++) {
        const before = await watchedRow(page);
        const { top } = await measures(page);
        await scrollListTo(page, top - 500);
        await frames(page);
        const after = await rowTop(page, before.id);
        assert.ok(
          after !== null && Math.abs(after - (before.top + 500)) <= 1,
          `step ${i}: row at ${after}, not ${before.top + 500}`,
        );
      }
      // An older page while reading in the middle, then another at the very top.
      for (const at of ["middle", "top"]) {
        if (at === "top") {
          await scrollListTo(page, 0);
          await eventually(
            upToTop(page, () => measures(page)),
            (m) => m.top === 0,
            "at the oldest rows",
            20_000,
          );
          await frames(page);
        }
        const watched = await watchedRow(page);
        await call(page, "prepend(50)");
        await frames(page);
        const now = await rowTop(page, watched.id);
        assert.ok(
          now !== null && Math.abs(now - watched.top) <= 1,
          `${at}: after the older page the row is at ${now}, not ${watched.top}`,
        );
      }
      const oldest = await call<number>(page, "oldest()");
      const drawn = () => page.locator(`.chat .messages [data-id="${oldest}"]`).count();
      await eventually(upToTop(page, drawn), (n) => n === 1, "the new oldest row drawn above", 10_000);
      await page.close();
    });

    it("jumps to a message far from the rows drawn: centred and flashed, and again from the bottom", async () => {
      const page = await open(size);
      const target = (await call<number>(page, "oldest()")) + Math.floor(size / 3);
      for (let round = 0; round < 2; round++) {
        await call(page, `jump(${target})`);
        const row = page.locator(`.chat .messages [data-id="${target}"]`);
        await row.waitFor();
        await eventually(() => row.evaluate((el) => el.classList.contains("flash")), Boolean, "row flashed");
        const centred = () =>
          page.$eval(
            ".chat .messages",
            (el, id) => {
              const box = el.getBoundingClientRect();
              const r = el.querySelector(`[data-id="${id}"]`)!.getBoundingClientRect();
              return Math.abs(r.top + r.height / 2 - (box.top + box.height / 2));
            },
            target,
          );
        await eventually(centred, (d) => d <= 2, "row centred", 4000);
        if (round === 0) {
          await h.screenshot(page, `long-chat-${size}-jump-light`);
          // Back at the bottom, then the same jump once more.
          await row.evaluate((el) => el.classList.remove("flash"));
          await page.$eval(".chat .messages", (el) => {
            el.scrollTop = el.scrollHeight;
          });
          await frames(page, 30);
        }
      }
      await page.close();
    });
  });
}

describe("a long chat in both themes", () => {
  it("draws day separators and runs at the bottom and far up", async () => {
    for (const theme of ["light", "dark"]) {
      const page = await open(50_000, theme);
      assert.ok((await page.locator(".chat .messages .day").count()) >= 1, "a day separator near the bottom");
      assert.ok((await page.locator(".chat .messages .msg.grouped").count()) >= 1, "a run near the bottom");
      await h.screenshot(page, `long-chat-bottom-${theme}`);
      await scrollListTo(page, 200_000);
      await frames(page, 6);
      assert.ok((await page.locator(".chat .messages .day").count()) >= 1, "a day separator far up");
      await h.screenshot(page, `long-chat-far-up-${theme}`);
      await page.close();
    }
  });
});

describe("a direct chat of the service's history, paged in as it is read", () => {
  const { chatOf, say, rest } = conversation(() => h);

  /**
   * Alice's chat with Bob at `size` messages: the seed's two (Bob's link card second), texts of one to
   * four lines from both, and last Bob's reply to the 5th. Returns the ids, oldest first.
   */
  async function seed(size: number): Promise<{ chatId: number; ids: number[] }> {
    await h.reset();
    await h.service.call("DELETE", "/__control/faults");
    const chat = await chatOf("alice", "direct");
    const seeded = await rest<{ id: number }[]>("alice", "GET", `/api/chats/${chat.id}/messages?limit=50`);
    const ids = seeded.map((m) => m.id).sort((a, b) => a - b);
    for (let i = ids.length; i < size - 1; i++)
      ids.push(
        (
          await say(
            i % 2 ? "bob" : "alice",
            chat.id,
            i === 6 ? "седьмое" : `сообщение ${i + 1} ` + "слово ".repeat((i % 7) * 5),
          )
        ).id,
      );
    ids.push((await say("bob", chat.id, "ответ на пятое", ids[4])).id);
    return { chatId: chat.id, ids };
  }

  async function alice(): Promise<Page> {
    const page = await h.signedInPage("alice");
    await openChat(page, "Боб");
    await frames(page);
    return page;
  }

  /** Clicks the quote of the newest message (Bob's reply to the 5th) and waits for its row centred. */
  async function jumpByQuote(page: Page, target: number, what: string): Promise<void> {
    await page.locator(".chat .messages .reply-quote").last().click();
    await eventually(
      () => offCentre(page, target),
      (d) => d !== null && Math.abs(d) <= 2,
      `${what}: centred`,
      8000,
    );
    // Link cards and pictures that come in after the jump keep it centred.
    await page.waitForTimeout(1200);
    const d = await offCentre(page, target);
    assert.ok(d !== null && Math.abs(d) <= 2, `${what}: ${d} px off centre a moment later`);
  }

  it("centres a jump near the start of 260 messages from the bottom: a search hit not loaded, a quote loaded", async () => {
    const { ids } = await seed(260);
    let page = await alice();
    // The search hit of the 7th, not loaded yet: older pages come in until it is there.
    await page.getByPlaceholder("Поиск по чатам и сообщениям").fill("седьмое");
    await page.locator(".chat-item.found").first().click();
    await eventually(
      () => offCentre(page, ids[6]),
      (d) => d !== null && Math.abs(d) <= 2,
      "search hit centred",
      8000,
    );
    await page.waitForTimeout(1200);
    const d = await offCentre(page, ids[6]);
    assert.ok(d !== null && Math.abs(d) <= 2, `search hit: ${d} px off centre a moment later`);
    await page.close();
    page = await alice();
    await toOldest(page, ids[0]);
    for (let round = 0; round < 2; round++) {
      await page.$eval(".chat .messages", (el) => {
        el.scrollTop = el.scrollHeight;
      });
      await frames(page, 20);
      await jumpByQuote(page, ids[4], `loaded, round ${round}`);
      if (round === 0) await h.screenshot(page, "long-chat-jump-to-5th");
    }
    await page.close();
  });

  it("reaches either end of 260 messages in one key press or drag", async () => {
    const { ids } = await seed(260);
    const page = await alice();
    await toOldest(page, ids[0]);
    await checkEnds(page, ids[0], ids[ids.length - 1]);
    await page.close();
  });

  for (const size of [120, 260, 300]) {
    it(`keeps the row being read within 1 px as every older page of ${size} comes in, the last one too`, async () => {
      const { ids, chatId } = await seed(size);
      const page = await alice();
      // Each page a moment after it was asked for, so that the row is seen before it comes.
      await h.service.call("POST", "/__control/faults", {
        body: { method: "GET", path: `/api/chats/${chatId}/messages`, delay_ms: 300 },
      });
      for (let round = 0; ; round++) {
        assert.ok(round < 10, "the oldest row never came");
        await scrollListTo(page, 150);
        await frames(page);
        const watched = await watchedRow(page);
        const loaded = await eventually(
          async () => ({
            loading: await page.locator(".chat .messages .muted.small").count(),
            oldest: (await drawnIds(page)).includes(ids[0]),
          }),
          (m) => m.loading === 0,
          "the page in",
        );
        // Long enough for a link card's preview and picture.
        await page.waitForTimeout(600);
        const now = await rowTop(page, watched.id);
        assert.ok(
          now !== null && Math.abs(now - watched.top) <= 1,
          `page ${round + 1}: the row moved from ${watched.top} to ${now}`,
        );
        if (loaded.oldest) break;
      }
      await page.close();
    });
  }

  it("keeps the row being read when a link card above it grows late", async () => {
    const { ids } = await seed(60);
    await h.service.call("POST", "/__control/faults", {
      body: { method: "GET", path: "/api/link-preview", delay_ms: 2500 },
    });
    const page = await alice();
    await toOldest(page, ids[0]);
    // The link card (the seed's second message) above the pane, the 8th row in it.
    const cardRow = await page.$eval(`.chat .messages [data-id="${ids[7]}"]`, (el) => el.getBoundingClientRect().top);
    const paneTop = await page.$eval(".chat .messages", (el) => el.getBoundingClientRect().top);
    const { top } = await measures(page);
    await scrollListTo(page, top + cardRow - paneTop - 60);
    await frames(page);
    const watched = await watchedRow(page);
    await page.locator(".chat .messages .link-card img").waitFor({ state: "attached", timeout: 12_000 });
    await page.waitForTimeout(300);
    const now = await rowTop(page, watched.id);
    assert.ok(now !== null && Math.abs(now - watched.top) <= 1, `the row moved from ${watched.top} to ${now}`);
    await page.close();
  });

  it("shows a new message at the bottom after a burst of 5,000 with far higher ids", async () => {
    const { chatId } = await seed(10);
    const page = await alice();
    const base = (await chatOf("alice", "direct")).last_message!;
    const BURST = 5_000;
    for (let i = 0; i < BURST; i += 500) {
      await Promise.all(
        Array.from({ length: Math.min(500, BURST - i) }, (_, k) =>
          h.service.call("POST", "/__control/inject", {
            body: {
              user: "alice",
              type: "message.new",
              data: {
                ...base,
                id: 1_000_000_000 + i + k,
                body: `шум ${i + k}`,
                reply_to: null,
                created_at: Date.now(),
              },
            },
          }),
        ),
      );
    }
    await page.locator(`.chat .messages [data-id="${1_000_000_000 + BURST - 1}"]`).waitFor({ state: "attached" });
    const real = await say("bob", chatId, "настоящее от Боба");
    const row = page.locator(`.chat .messages [data-id="${real.id}"]`);
    await row.waitFor({ state: "attached", timeout: 10_000 });
    await frames(page, 6);
    const last = await page.$eval(".chat .messages", (el) => {
      const rows = el.querySelectorAll<HTMLElement>("[data-id]");
      return Number(rows[rows.length - 1].dataset.id);
    });
    assert.equal(last, real.id, "the last row drawn");
    assert.ok((await measures(page)).toBottom < 2, "at the bottom");
    await h.screenshot(page, "long-chat-after-burst");
    await page.close();
  });

  it("leaves scrollTop exactly as it was when a message comes while reading 300 px up", async () => {
    const { chatId } = await seed(260);
    const page = await alice();
    for (let i = 0; i < 3; i++) {
      const { top } = await measures(page);
      await scrollListTo(page, top - 300);
      await frames(page, 6);
      const before = (await measures(page)).top;
      const m = await say("bob", chatId, `новое ${i}`);
      await page.locator(`.chat .messages [data-id="${m.id}"]`).waitFor({ state: "attached" });
      await frames(page, 6);
      assert.equal((await measures(page)).top, before, `message ${i}`);
      await page.$eval(".chat .messages", (el) => {
        el.scrollTop = el.scrollHeight;
      });
      await frames(page, 6);
    }
    await page.close();
  });
});
