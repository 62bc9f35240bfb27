import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Locator, Page } from "playwright-core";
import { AppHarness } from "./app";

// The emoji and GIF pickers of the real composer against the dev service, whose GIF search serves
// its fixtures: what alice picks and sends, bob receives; screenshots of both pickers in both themes.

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

async function openChat(page: Page, title: string): Promise<Locator> {
  await page.locator(".chat-list .chat-item:not(.found)", { hasText: title }).first().click();
  await page.locator(".chat-head-title", { hasText: title }).waitFor();
  const field = page.getByPlaceholder("Сообщение");
  await field.waitFor();
  return field;
}

/** The page's GIF searches, as [query, offset], in the order they left. */
function gifRequests(page: Page): [string, string][] {
  const seen: [string, string][] = [];
  page.on("request", (r) => {
    const url = new URL(r.url());
    if (url.pathname === "/api/gifs")
      seen.push([url.searchParams.get("q") ?? "", url.searchParams.get("offset") ?? ""]);
  });
  return seen;
}

/** Waits until every picture in the locator has loaded. */
async function picturesLoaded(where: Locator, count: number): Promise<void> {
  const end = Date.now() + 8000;
  for (;;) {
    const sizes = await where
      .locator("img")
      .evaluateAll((imgs) =>
        imgs.map((img) => ((img as HTMLImageElement).complete ? (img as HTMLImageElement).naturalWidth : 0)),
      );
    if (sizes.length === count && sizes.every((w) => w > 0)) return;
    if (Date.now() > end) assert.fail(`pictures not loaded: ${JSON.stringify(sizes)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function frames(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
}

const cellTitles = (grid: Locator) =>
  grid.locator(".gif-cell").evaluateAll((cells) => cells.map((c) => c.getAttribute("title")));

describe("pickers between two users", () => {
  it("an emoji and a GIF picked in alice's composer reach bob", async () => {
    const [alice, bob] = await Promise.all([h.signedInPage("alice"), h.signedInPage("bob")]);
    const field = await openChat(alice, "Боб");
    await openChat(bob, "Алиса");

    // Emoji: with no recent ones the first tab is the first category.
    await alice.getByTitle("Смайлики").click();
    const picker = alice.locator(".emoji-popup .emoji-picker");
    await picker.waitFor();
    const tabs = picker.locator(".emoji-tabs button");
    assert.notEqual(await tabs.first().textContent(), "🕘");
    assert.equal(await tabs.first().getAttribute("class"), "on");
    await tabs.nth(1).click();
    assert.equal(await tabs.nth(1).getAttribute("class"), "on");
    const chosen = picker.locator(".emoji-grid button").nth(2);
    const emoji = (await chosen.textContent()) ?? "";
    assert.ok(emoji !== "");
    await chosen.click();
    await alice.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    assert.equal(await field.inputValue(), emoji);
    await field.press("End");
    await field.pressSequentially(" из пикера");
    await field.press("Enter");
    await bob.locator(".msg .text", { hasText: `${emoji} из пикера` }).waitFor();

    // Opened again, the recent tab leads and is chosen.
    await alice.getByTitle("Смайлики").click();
    await picker.waitFor();
    assert.equal(await tabs.first().textContent(), "🕘");
    assert.equal(await tabs.first().getAttribute("class"), "on");
    assert.equal(await picker.locator(".emoji-grid button").first().textContent(), emoji);
    await alice.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });

    // GIF: the trending list at once, previews from the GIF domain.
    const searches = gifRequests(alice);
    await alice.getByTitle("GIF").click();
    const gifs = alice.locator(".gif-picker");
    const search = gifs.getByPlaceholder("Поиск GIF");
    await search.waitFor();
    assert.equal(await search.evaluate((el) => el === document.activeElement), true, "the search field has the focus");
    const results = gifs.locator(".gif-scroll > .gif-grid").last();
    await picturesLoaded(results, 3);
    assert.deepEqual(await cellTitles(results), ["Праздник", "Кот", "Класс"]);
    assert.equal(await gifs.locator(".gif-label").count(), 0, "no recents yet");
    assert.equal(await gifs.locator(".gif-credit").textContent(), "Powered by GIPHY");

    // Typing waits for the last key; a category runs at once; pressing it again is the trending list.
    await search.pressSequentially("кот", { delay: 60 });
    await gifs.locator(".gif-cell[title='Кот']").waitFor();
    await results.locator(".gif-cell").nth(1).waitFor({ state: "detached" });
    const laughing = gifs.locator(".gif-cat", { hasText: "😂 Смех" });
    await laughing.click();
    assert.equal(await search.inputValue(), "");
    assert.equal(await laughing.getAttribute("class"), "gif-cat on");
    await gifs.getByText("Ничего не нашлось").waitFor();
    await laughing.click();
    await picturesLoaded(results, 3);
    assert.deepEqual(searches, [
      ["", "0"],
      ["кот", "0"],
      ["laughing", "0"],
    ]);

    await results.locator(".gif-cell[title='Праздник']").click();
    await gifs.waitFor({ state: "detached" });
    await alice.locator(".msg.mine .gif-box img").waitFor();
    const bobsGif = bob.locator(".msg .gif-box").last();
    await bobsGif.waitFor();
    assert.equal(await bobsGif.getAttribute("title"), "Праздник");
    await picturesLoaded(bobsGif, 1);
    await frames(bob);
    await h.screenshot(bob, "pickers-received-light");

    // The sent GIF leads the recents; its ✕ takes it out at once; Escape in the field closes.
    await alice.getByTitle("GIF").click();
    await gifs.locator(".gif-label", { hasText: "Недавние" }).waitFor();
    assert.deepEqual(await gifs.locator(".gif-label").allTextContents(), ["Недавние", "Популярные"]);
    assert.deepEqual(await cellTitles(gifs.locator(".gif-scroll > .gif-grid").first()), ["Праздник"]);
    await gifs.locator(".gif-item").first().hover();
    await gifs.getByRole("button", { name: "Убрать из недавних" }).click();
    await gifs.locator(".gif-label").first().waitFor({ state: "detached" });
    await search.press("Escape");
    await gifs.waitFor({ state: "detached" });
    assert.equal(searches.length, 3, "the trending list came from the page's cache");
  });
});

describe("picker screenshots", () => {
  for (const theme of ["light", "dark"] as const) {
    it(`emoji and GIF pickers (${theme})`, async () => {
      const recent = { id: "cat", title: "Кот", preview: "", pw: 64, ph: 64 };
      const alice = await h.signedInPage("alice", {
        colorScheme: theme,
        storage: { "vyntra.theme": theme, "vyntra.emoji-recent": JSON.stringify(["👍", "🔥", "😂"]) },
      });
      await openChat(alice, "Боб");
      await alice.getByTitle("Смайлики").click();
      await alice.locator(".emoji-popup .emoji-grid button").first().waitFor();
      await frames(alice);
      await h.screenshot(alice, `emoji-picker-${theme}`);
      await alice.locator(".emoji-popup .emoji-tabs button").nth(1).click();
      await frames(alice);
      await h.screenshot(alice, `emoji-picker-category-${theme}`);
      await alice.keyboard.press("Escape");

      // A recent GIF whose preview the service handed out, as the composer stores it after sending.
      await alice.getByTitle("GIF").click();
      const gifs = alice.locator(".gif-picker");
      await picturesLoaded(gifs.locator(".gif-grid"), 3);
      const cat = await alice.evaluate(
        () =>
          Array.from(document.querySelectorAll<HTMLImageElement>(".gif-cell img")).find((i) => i.alt === "Кот")?.src ??
          "",
      );
      await gifs.getByPlaceholder("Поиск GIF").press("Escape");
      await alice.evaluate((item) => localStorage.setItem("vyntra.gifs.recent", JSON.stringify([item])), {
        ...recent,
        preview: cat,
      });
      await alice.getByTitle("GIF").click();
      await picturesLoaded(gifs.locator(".gif-scroll"), 4);
      await frames(alice);
      await h.screenshot(alice, `gif-picker-${theme}`);
    });
  }
});
