import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import QRCode from "qrcode";
import type { ChatJson } from "../../devservice/test/harness";
import { AppHarness, type SeededChat } from "./app";
import { eventually } from "../../testkit/async";

// The real client, built and served, against the dev service: login, the sidebar live, search,
// phone login, themes; screenshots of every screen in both themes.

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

async function chatsOf(nick: string): Promise<ChatJson[]> {
  const reply = await h.service.call<ChatJson[]>("GET", "/api/chats", { token: await h.token(nick) });
  return reply.json;
}

async function chatId(nick: string, kind: string): Promise<number> {
  const chat = (await chatsOf(nick)).find((c) => c.kind === kind);
  assert.ok(chat, `no ${kind} chat for ${nick}`);
  return chat.id;
}

/** Title, preview and badge of every chat item (search hits excluded), top to bottom. */
function sidebarRows(page: Page): Promise<{ title: string; preview: string; badge: string | null; typing: boolean }[]> {
  return page.$$eval(".chat-list .chat-item:not(.found)", (items) =>
    items.map((item) => ({
      title: item.querySelector(".chat-title")?.textContent ?? "",
      preview: item.querySelector(".preview")?.textContent ?? "",
      badge: item.querySelector(".badge")?.textContent ?? null,
      typing: item.querySelector(".preview")?.classList.contains("typing") ?? false,
    })),
  );
}

async function login(page: Page, nick: string, password: string): Promise<void> {
  await page.getByPlaceholder("Ник").fill(nick);
  await page.getByPlaceholder("Пароль").fill(password);
  await page.getByPlaceholder("Пароль").press("Enter");
}

describe("login screen", () => {
  it("shows the failures' texts, signs in, and a stored session skips it after a reload", async () => {
    const page = await h.newPage();
    const button = page.locator("form.login-card button.primary");
    assert.equal(await button.textContent(), "Войти");
    assert.equal(await button.isDisabled(), true);
    await h.screenshot(page, "login-light");

    await login(page, "alice", "wrong");
    await page.locator(".login-card .error", { hasText: "Неверный ник или пароль" }).waitFor();
    assert.equal(await page.getByPlaceholder("Пароль").inputValue(), "wrong");

    // Chromium retries a request whose reused connection was dropped, so every attempt is dropped.
    await h.service.call("POST", "/__control/faults", { body: { path: "/api/login", drop: true } });
    await button.click();
    await page.locator(".login-card .error", { hasText: "Нет связи с сервером" }).waitFor();
    await h.service.call("DELETE", "/__control/faults");

    await login(page, "  alice ", "demo");
    await page.locator(".me-name", { hasText: "Алиса" }).waitFor();
    await page.locator(".conn.online", { hasText: "в сети" }).waitFor();

    await page.reload();
    await page.locator(".conn.online").waitFor();
    assert.equal(await page.locator(".login").count(), 0);
  });

  it("locks out after repeated failures with its own text", async () => {
    const page = await h.newPage();
    for (let i = 0; i < 5; i++) {
      await login(page, "carol", "nope" + i);
      await page.locator(".login-card .error").waitFor();
      await page.locator("form.login-card button.primary:not([disabled])").waitFor();
    }
    await login(page, "carol", "demo");
    await page.locator(".login-card .error", { hasText: "Слишком много попыток, подожди 10 минут" }).waitFor();
  });

  it("returns to the login screen when the service ends the stored session", async () => {
    const page = await h.signedInPage("alice");
    // A reset ends every session on the service and closes the sockets as unauthorized.
    await h.reset();
    await page.locator(".login-card").waitFor({ timeout: 10_000 });
    assert.equal(await page.evaluate(() => localStorage.getItem("vyntra.token")), null);
  });

  it("looks right in the dark theme", async () => {
    const page = await h.newPage({ colorScheme: "dark" });
    await page.locator(".login-card").waitFor();
    await h.screenshot(page, "login-dark");
  });
});

describe("sidebar", () => {
  it("moves chats up, shows previews, unread counts, typing and presence as bob acts", async () => {
    const page = await h.signedInPage("alice");
    const direct = await chatId("bob", "direct");
    const group = await chatId("bob", "group");
    const bob = await h.token("bob");
    const before = await sidebarRows(page);
    assert.deepEqual(
      before.map((r) => r.title),
      ["Избранное", "#Команда", "Боб"],
    );
    const badgeOf = (rows: typeof before, title: string) => Number(rows.find((r) => r.title === title)?.badge ?? 0);

    await h.service.say(bob, direct, "Как дела у тебя?");
    let rows = await eventually(
      () => sidebarRows(page),
      (r) => r[1]?.title === "Боб",
      "direct chat moves up",
    );
    assert.equal(rows[1].preview, "Как дела у тебя?");
    assert.equal(badgeOf(rows, "Боб"), badgeOf(before, "Боб") + 1);

    await h.service.say(bob, group, "Созвон в пять");
    rows = await eventually(
      () => sidebarRows(page),
      (r) => r[1]?.title === "#Команда",
      "group moves up",
    );
    assert.equal(rows[1].preview, "Созвон в пять");
    assert.equal(badgeOf(rows, "#Команда"), badgeOf(before, "#Команда") + 1);
    assert.equal(rows[0].title, "Избранное");

    const socket = await h.service.socket(bob);
    const peerDot = page.locator(".chat-item", { hasText: "Боб" }).locator(".presence");
    await eventually(
      () => peerDot.getAttribute("class"),
      (c) => c !== null && c.split(" ").includes("on"),
      "bob online",
    );
    socket.send({ type: "typing", chat_id: direct });
    rows = await eventually(
      () => sidebarRows(page),
      (r) => r.find((x) => x.title === "Боб")?.typing === true,
      "typing mark",
    );
    assert.equal(rows.find((x) => x.title === "Боб")?.preview, "печатает…");
    socket.close();
    await eventually(
      () => peerDot.getAttribute("class"),
      (c) => c === "presence",
      "bob offline",
    );

    await h.screenshot(page, "main-light");
  });

  it("filters by title at once, searches messages after the pause, and jumps to a hit", async () => {
    const page = await h.signedInPage("alice");
    const searches: string[] = [];
    page.on("request", (r) => {
      const url = new URL(r.url());
      if (url.pathname === "/api/search") searches.push(url.searchParams.get("q") ?? "");
    });
    const direct = await chatId("bob", "direct");
    await h.service.say(await h.token("bob"), direct, "Сегодня вечером обсудим 🙂 снипеты поиска и всё прочее");

    const field = page.getByPlaceholder("Поиск по чатам и сообщениям");
    await field.pressSequentially("К");
    const titles = () => sidebarRows(page).then((rows) => rows.map((r) => r.title));
    assert.deepEqual(await eventually(titles, (t) => t.length === 1, "one-letter filter"), ["#Команда"]);
    await page.waitForTimeout(400);
    assert.deepEqual(searches, []);

    await field.fill("");
    await field.pressSequentially("сниП", { delay: 60 });
    const hit = page.locator(".chat-item.found");
    await hit.first().waitFor();
    assert.deepEqual(searches, ["сниП"]);
    assert.equal(await page.locator(".side-section").first().textContent(), "Сообщения");
    assert.equal(await hit.first().locator("mark").textContent(), "снип");
    assert.equal(
      await hit.first().locator(".preview").textContent(),
      "…я вечером обсудим 🙂 снипеты поиска и всё прочее",
    );
    await h.screenshot(page, "search-light");

    await hit.first().click();
    // The filter still hides the chat; clearing the field shows it open.
    await field.press("Escape");
    assert.equal(await field.inputValue(), "");
    await page.locator(".chat-item.active:not(.found)", { hasText: "Боб" }).waitFor();
    await h.screenshot(page, "jump-light");
    await field.fill("zz");
    await page.locator(".side-section.muted", { hasText: "Сообщений не нашлось" }).waitFor();
    await page.locator(".empty-side", { hasText: "Ничего не нашлось" }).waitFor();
  });

  it("switches do-not-disturb from the head and shows it in the connection line", async () => {
    const page = await h.signedInPage("alice");
    const button = page.locator(".side-head .icon-btn", { hasText: "🔔" });
    assert.equal(await button.getAttribute("title"), "Не беспокоить: без звуков и уведомлений, кроме @упоминаний");
    await button.click();
    const on = page.locator(".side-head .icon-btn.dnd-on", { hasText: "🔕" });
    await on.waitFor();
    assert.equal(await on.getAttribute("title"), "Не беспокоить включено — нажми, чтобы выключить");
    await page.locator(".conn.online.dnd", { hasText: "не беспокоить" }).waitFor();
    await h.screenshot(page, "main-dnd-light");
    await on.click();
    await page.locator(".conn.online:not(.dnd)", { hasText: "в сети" }).waitFor();
  });

  it("looks right in the dark theme", async () => {
    const page = await h.signedInPage("alice", { storage: { "vyntra.theme": "dark" } });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await h.screenshot(page, "main-dark");
  });
});

/** The dark-module matrix drawn by the SVG's path (one "h" run per row stretch). */
function svgModules(svg: string): { size: number; dark: boolean[][] } {
  const view = /viewBox="0 0 (\d+) (\d+)"/.exec(svg);
  assert.ok(view, "viewBox");
  const total = Number(view[1]);
  const path = /<path[^>]*stroke="[^"]*"[^>]*d="([^"]+)"/.exec(svg);
  assert.ok(path, "module path");
  const grid = Array.from({ length: total }, () => new Array<boolean>(total).fill(false));
  let x = 0;
  let y = 0;
  for (const [, op, a, b] of path[1].matchAll(/([MmHhVv])(-?[\d.]+)(?:[ ,](-?[\d.]+))?/g)) {
    const n = Number(a);
    if (op === "M") [x, y] = [n, Number(b)];
    else if (op === "m") [x, y] = [x + n, y + Number(b)];
    else if (op === "h") {
      for (let i = 0; i < n; i++) grid[Math.floor(y)][x + i] = true;
      x += n;
    } else assert.fail(`unexpected path command ${op}`);
  }
  return { size: total, dark: grid };
}

describe("a chat list of 2,000 chats", () => {
  const COUNT = 2000;

  /** Title and badge of every chat, in the order the list must show them, from the service's records. */
  async function expectedRows(seeded: SeededChat[]): Promise<{ title: string; badge: string | null }[]> {
    const titles = new Map(seeded.map((c) => [c.id, c.title]));
    const demo: Record<string, string> = { saved: "Избранное", direct: "Боб", group: "#Команда" };
    const records = (await chatsOf("alice")) as (ChatJson & { created_at: number })[];
    const at = (c: (typeof records)[number]) => c.last_message?.created_at ?? c.created_at;
    return records
      .sort((a, b) => Number(b.kind === "saved") - Number(a.kind === "saved") || at(b) - at(a) || a.id - b.id)
      .map((c) => ({ title: titles.get(c.id) ?? demo[c.kind], badge: c.unread > 0 ? String(c.unread) : null }));
  }

  /** The chat items in the page, and whether they cover the list's viewport without a gap. */
  function windowRows(page: Page) {
    return page.$eval(".chat-list", (list) => {
      const box = list.getBoundingClientRect();
      const items = Array.from(list.querySelectorAll(".chat-item:not(.found)"));
      const first = items[0]?.getBoundingClientRect();
      const last = items[items.length - 1]?.getBoundingClientRect();
      const atTop = list.scrollTop === 0;
      const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
      return {
        rows: items.map((item) => ({
          title: item.querySelector(".chat-title")?.textContent ?? "",
          badge: item.querySelector(".badge")?.textContent ?? null,
        })),
        covered: !!first && !!last && (atTop || first.top <= box.top) && (atEnd || last.bottom >= box.bottom),
        atEnd,
        scrollHeight: list.scrollHeight,
        itemHeight: first ? first.height : 0,
      };
    });
  }

  const settle = (page: Page) =>
    page.evaluate("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))");

  it("shows every chat in order with its unread count while scrolling, with only the chats near the viewport in the page", async () => {
    const seeded = await h.seedChats("alice", COUNT);
    const page = await h.signedInPage("alice");
    const expected = await expectedRows(seeded);
    assert.equal(expected.length, COUNT + 3);

    const seen: { title: string; badge: string | null }[] = [];
    const titles = new Set<string>();
    for (let step = 0; ; step++) {
      assert.ok(step < 1000, "the list never reached its end");
      const view = await windowRows(page);
      assert.ok(view.rows.length <= 60, `${view.rows.length} chat items in the page`);
      assert.ok(view.covered, `the viewport shows a gap at step ${step}`);
      if (step === 0) assert.ok(Math.abs(view.scrollHeight - expected.length * view.itemHeight) < 2 * view.itemHeight);
      for (const row of view.rows) {
        if (titles.has(row.title)) continue;
        titles.add(row.title);
        seen.push(row);
      }
      if (view.atEnd) break;
      await page.$eval(".chat-list", (list) => list.scrollBy(0, list.clientHeight * 0.8));
      await settle(page);
    }
    assert.deepEqual(seen, expected);
    await h.screenshot(page, "chat-list-2000-bottom-light");
  });

  it("moves a chat from the bottom to the top, marks typing, filters, and keeps keyboard and menu working", async () => {
    const seeded = await h.seedChats("alice", COUNT);
    const page = await h.signedInPage("alice");
    const aliceId = (await chatsOf("alice")).find((c) => c.kind === "saved")!.members[0];
    const oldest = seeded[0];
    const peer = await h.service.login(`seed${aliceId}_1`);

    await h.service.say(peer, oldest.id, "Наконец-то ответил");
    const top = await eventually(
      () => sidebarRows(page),
      (r) => r[1]?.title === oldest.title,
      "the oldest chat moves up",
    );
    assert.deepEqual(top[1], {
      title: oldest.title,
      preview: "Наконец-то ответил",
      badge: String(oldest.unread + 1),
      typing: false,
    });
    const socket = await h.service.socket(peer);
    socket.send({ type: "typing", chat_id: oldest.id });
    await eventually(
      () => sidebarRows(page),
      (r) => r[1]?.typing === true && r[1]?.preview === "печатает…",
      "typing mark",
    );
    socket.close();

    // Tab walks the items one by one, past the ones that were not in the page when it started.
    await page.locator(".chat-list .chat-item").first().focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press("Tab");
    const focused = await page.evaluate("document.activeElement.querySelector('.chat-title')?.textContent ?? null");
    assert.equal(focused, `Собеседник ${COUNT - 38}`);

    const field = page.getByPlaceholder("Поиск по чатам и сообщениям");
    await field.fill("собеседник 1234");
    const found = await eventually(
      () => sidebarRows(page),
      (r) => r.length === 1,
      "the filter",
    );
    assert.deepEqual(
      found.map((r) => [r.title, r.badge]),
      [["Собеседник 1234", "4"]],
    );
    await field.press("Escape");
    await eventually(
      () => sidebarRows(page),
      (r) => r[0]?.title === "Избранное" && r.length > 1,
      "the whole list again",
    );

    // A chat far down the list opens and has its menu.
    await page.$eval(".chat-list", (list) => list.scrollTo(0, list.scrollHeight / 2));
    await settle(page);
    const item = page.locator(".chat-list .chat-item:not(.found)").nth(12);
    const title = await item.locator(".chat-title").textContent();
    await item.click({ button: "right" });
    await page.locator(".ctx-menu > button", { hasText: "Открыть" }).click();
    await page.locator(".chat-list .chat-item.active", { hasText: title! }).waitFor();
    await h.screenshot(page, "chat-list-2000-middle-light");
  });
});

describe("phone login", () => {
  it("shows a QR code of the one-time login link that signs the phone in", async () => {
    const page = await h.fixturePage("phone-panel", "alice");
    const reply = page.waitForResponse((r) => r.url().endsWith("/api/login-links"));
    await page.getByRole("button", { name: "Показать QR-код" }).click();
    const link = (await (await reply).json()) as { url: string; expires_at: number };
    const img = page.getByAltText("QR-код для входа на телефоне");
    await img.waitFor();
    const src = (await img.getAttribute("src")) ?? "";
    const prefix = "data:image/svg+xml;utf8,";
    assert.ok(src.startsWith(prefix));
    const svg = decodeURIComponent(src.slice(prefix.length));
    assert.match(svg, /fill="#ffffff"/);
    assert.match(svg, /stroke="#0c2b1b"/);

    const drawn = svgModules(svg);
    const expected = QRCode.create(link.url, { errorCorrectionLevel: "M" }).modules;
    assert.equal(drawn.size, expected.size + 4, "two modules of quiet zone on each side");
    for (let r = 0; r < drawn.size; r++) {
      for (let c = 0; c < drawn.size; c++) {
        const inside = r >= 2 && c >= 2 && r < expected.size + 2 && c < expected.size + 2;
        const want = inside ? expected.get(r - 2, c - 2) === 1 : false;
        assert.equal(drawn.dark[r][c], want, `module ${r},${c}`);
      }
    }
    const countdown = await page.locator(".phone-qr .set-desc").textContent();
    assert.match(countdown ?? "", /^Ещё (9:5\d|10:00)\. Никому не показывай: код входит в твой аккаунт\.$/);
    await h.screenshot(page, "phone-login-light");

    // The link the code carries is a working one-time login.
    const code = link.url.split("/").pop();
    const redeemed = await h.service.call<{ token?: string }>("POST", "/api/login-links/redeem", {
      body: { code, device: "phone" },
    });
    assert.equal(redeemed.status, 200);
    assert.ok(redeemed.json.token);

    await page.getByRole("button", { name: "Скрыть" }).click();
    await page.getByRole("button", { name: "Показать QR-код" }).waitFor();
  });

  it("looks right in the dark theme", async () => {
    const page = await h.fixturePage("phone-panel", "alice", { colorScheme: "dark" });
    await page.getByRole("button", { name: "Показать QR-код" }).click();
    await page.locator(".phone-qr img").waitFor();
    await h.screenshot(page, "phone-login-dark");
  });
});

describe("theme across windows", () => {
  it("a theme stored in one window is applied in another", async () => {
    const first = await h.newPage();
    const second = await first.context().newPage();
    await second.goto(first.url());
    await second.locator(".login-card").waitFor();
    await first.evaluate(() => localStorage.setItem("vyntra.theme", "dark"));
    await second.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await first.evaluate(() => localStorage.removeItem("vyntra.theme"));
    await second.waitForFunction(() => !document.documentElement.hasAttribute("data-theme"));
  });
});

/** Sends a picture as `nick` into the chat; returns its file id. */
async function uploadImage(nick: string, chat: number): Promise<string> {
  const png = readFileSync(join(import.meta.dirname, "..", "..", "devservice", "fixtures", "vyntra-docs.png"));
  const boundary = "----e2e" + Date.now();
  const head = `--${boundary}\r\nContent-Disposition: form-data; name="image"; filename="docs.png"\r\nContent-Type: image/png\r\n\r\n`;
  const raw = Buffer.concat([Buffer.from(head), png, Buffer.from(`\r\n--${boundary}--\r\n`)]);
  const reply = await h.service.call<{ body: string }>("POST", `/api/chats/${chat}/images`, {
    token: await h.token(nick),
    raw,
    headers: { "Content-Type": `multipart/form-data; boundary=${boundary}` },
  });
  assert.equal(reply.status, 200);
  return (JSON.parse(reply.json.body) as { file: string }).file;
}

describe("viewer window page", () => {
  it("shows the picture fetched with the stored session, with its bar and menu, and sets no title", async () => {
    const file = await uploadImage("bob", await chatId("bob", "direct"));
    const query = new URLSearchParams({
      viewer: file,
      who: "Боб",
      when: String(Date.UTC(2026, 2, 5, 9, 7)),
      caption: "Скриншот документации",
    });
    const page = await h.newPage({ query: query.toString(), storage: { "vyntra.token": await h.token("alice") } });
    await page.waitForFunction(() => document.querySelector<HTMLImageElement>(".viewer img")?.naturalWidth);
    assert.match((await page.locator(".viewer-bar").textContent()) ?? "", /^Боб · 5 марта/);
    assert.equal(await page.locator(".viewer-caption").textContent(), "Скриншот документации");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("viewer-window")), true);
    await page.mouse.click(300, 300, { button: "right" });
    await page.locator(".ctx-menu", { hasText: "Копировать картинку" }).waitFor();
    await h.screenshot(page, "viewer-menu");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".ctx-menu").count(), 0);
    assert.equal(await page.title(), "Vyntra");
  });

  it("without a session notes that the picture did not load", async () => {
    const page = await h.newPage({ query: "viewer=nope&who=x&when=0" });
    await page.locator(".viewer-note", { hasText: "Не загрузилась" }).waitFor();
    assert.equal(await page.locator(".viewer img").count(), 0);
  });
});

describe("dropped files", () => {
  /** Drags a text file over the element and drops it; true when something took the drop. */
  function dropFile(page: Page, selector: string): Promise<boolean> {
    return page.evaluate((sel) => {
      const data = new DataTransfer();
      data.items.add(new File(["x"], "note.txt", { type: "text/plain" }));
      const target = document.querySelector(sel)!;
      for (const type of ["dragenter", "dragover"]) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
      }
      const drop = new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true });
      target.dispatchEvent(drop);
      return drop.defaultPrevented;
    }, selector);
  }

  it("a file dropped outside the chat pane leaves the page where it is; the pane still takes one", async () => {
    const page = await h.signedInPage("alice");
    const url = page.url();
    assert.equal(await dropFile(page, ".sidebar"), true);
    assert.equal(await dropFile(page, ".placeholder"), true);
    assert.equal(page.url(), url);

    await page.locator(".chat-item", { hasText: "Боб" }).click();
    await page.locator("section.chat").waitFor();
    await dropFile(page, "section.chat");
    await page.getByText("note.txt").waitFor();
  });
});

describe("the chat header's buttons", () => {
  /**
   * The contrast of a button's glyph against what is behind it, from a screenshot of its middle
   * (the glyph, without the rounded corners of a hover's patch): of the colours that make up at
   * least a fifth of the glyph (the pixels that differ from the commonest colour, the background),
   * the one that stands out most.
   */
  async function glyphContrast(page: Page, selector: string): Promise<number> {
    const png = (await page.locator(selector).screenshot({ animations: "disabled" })).toString("base64");
    // A string, so that the test runner's transform puts no helpers into the page's code.
    return page.evaluate<number>(`(async () => {
      const img = new Image();
      img.src = "data:image/png;base64,${png}";
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      const x0 = Math.round(img.width * 0.2), y0 = Math.round(img.height * 0.2);
      const d = ctx.getImageData(x0, y0, img.width - 2 * x0, img.height - 2 * y0).data;
      const lum = (r, g, b) => [r, g, b]
        .map((v) => v / 255)
        .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
        .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
      const ratio = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      const tally = new Map();
      for (let i = 0; i < d.length; i += 4) {
        const key = d[i] * 65536 + d[i + 1] * 256 + d[i + 2];
        tally.set(key, (tally.get(key) ?? 0) + 1);
      }
      const common = [...tally.entries()].reduce((a, b) => (b[1] > a[1] ? b : a))[0];
      const back = lum(common >> 16, (common >> 8) & 255, common & 255);
      const counts = new Map();
      for (let i = 0; i < d.length; i += 4) {
        const l = lum(d[i], d[i + 1], d[i + 2]);
        if (ratio(l, back) < 1.2) continue;
        const key = [d[i], d[i + 1], d[i + 2]].map((v) => v >> 4).join(",");
        const seen = counts.get(key) ?? { n: 0, l };
        seen.n++;
        counts.set(key, seen);
      }
      const total = [...counts.values()].reduce((sum, c) => sum + c.n, 0);
      const main = [...counts.values()].filter((c) => c.n >= total / 5);
      return Math.max(1, ...main.map((c) => ratio(c.l, back)));
    })()`);
  }

  it("draws the call and members glyphs at a contrast of at least 4.5:1 in both themes, the call's hovered too", async () => {
    for (const theme of ["light", "dark"] as const) {
      const page = await h.signedInPage("alice", { colorScheme: theme });
      for (const [chat, button] of [
        ["Боб", "Позвонить"],
        ["Команда", "Участники"],
      ]) {
        await page.locator(".chat-list .chat-item:not(.found)", { hasText: chat }).first().click();
        const selector = `.chat-head .icon-btn[title="${button}"]`;
        await page.locator(selector).waitFor();
        const contrast = await glyphContrast(page, selector);
        assert.ok(contrast >= 4.5, `${button} in the ${theme} theme: ${contrast.toFixed(2)}:1`);
        await h.screenshot(page, `chat-head-${chat === "Боб" ? "direct" : "group"}-${theme}`);
        if (button === "Позвонить") {
          // The receiver is lifted for the dark theme; the hover's patch behind it must stay the theme's.
          await page.locator(selector).hover();
          const hovered = await glyphContrast(page, selector);
          await h.screenshot(page, `chat-head-direct-hover-${theme}`);
          assert.ok(hovered >= 4.5, `${button} hovered in the ${theme} theme: ${hovered.toFixed(2)}:1`);
          await page.mouse.move(0, 0);
        }
      }
      await page.close();
    }
  });
});
