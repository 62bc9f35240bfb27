import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { AppHarness } from "./app";
import { eventually } from "./conversation";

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
      await call(page, "append()");
      await frames(page);
      assert.equal(await rowTop(page, reading.id), reading.top);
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
