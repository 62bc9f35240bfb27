import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import type { UserJson } from "../../devservice/test/harness";
import { AppHarness } from "./app";

// The settings dialog and the avatar editor in the real client against the dev service: the theme
// across windows, settings that are stored and take effect at once, the password change, a cropped
// avatar that other users see; screenshots of every page and the crop editor in both themes.

let h: AppHarness;
let media: Browser;
before(async () => {
  h = await AppHarness.start();
  // Fake capture devices, so that the sound page lists labelled microphones and outputs.
  media = await h.launchBrowser(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"]);
});
after(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.reset();
});

async function openSettings(page: Page, section?: string): Promise<void> {
  await page.locator(".side-head button.me").click();
  await page.locator(".modal.modal-settings").waitFor();
  if (section) await goTo(page, section);
}

async function goTo(page: Page, section: string): Promise<void> {
  await page.locator(".set-nav > button", { hasText: section }).click();
  await page.locator(".set-page h3", { hasText: section }).waitFor();
}

async function usersSeenBy(nick: string): Promise<UserJson[]> {
  const reply = await h.service.call<UserJson[]>("GET", "/api/users", { token: await h.token(nick) });
  return reply.json;
}

async function recordOf(nick: string, seenBy = "bob"): Promise<UserJson> {
  const user = (await usersSeenBy(seenBy)).find((u) => u.nick === nick);
  assert.ok(user, `no user ${nick}`);
  return user;
}

/** A 1000×500 PNG in three vertical bands: red (0–250), green (250–750), blue (750–1000). */
async function bandsPng(page: Page): Promise<Buffer> {
  const url = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 1000;
    canvas.height = 500;
    const g = canvas.getContext("2d")!;
    for (const [colour, x, w] of [
      ["#ff0000", 0, 250],
      ["#00ff00", 250, 500],
      ["#0000ff", 750, 250],
    ] as const) {
      g.fillStyle = colour;
      g.fillRect(x, 0, w, 500);
    }
    return canvas.toDataURL("image/png");
  });
  return Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
}

async function pickAvatar(page: Page, file: { name: string; mimeType: string; buffer: Buffer }): Promise<void> {
  await page.locator('.avatar-edit input[type="file"]').setInputFiles(file);
}

const cropModal = (page: Page) => page.locator(".modal", { has: page.locator("h2", { hasText: /^Аватар$/ }) });

describe("theme", () => {
  it("a choice on the application page is followed at once by a second window of the same user", async () => {
    const first = await h.signedInPage("alice");
    const second = await first.context().newPage();
    await second.goto(first.url());
    await second.locator(".chat-item").first().waitFor();
    const look = (page: Page) =>
      page.evaluate(() => ({
        theme: document.documentElement.getAttribute("data-theme"),
        background: getComputedStyle(document.body).backgroundColor,
      }));
    assert.deepEqual(await look(second), { theme: null, background: "rgb(251, 247, 239)" });

    await openSettings(first, "Приложение");
    assert.equal(await first.locator(".set-group").count(), 1, "a browser shows only the theme group");
    await first.getByRole("radio", { name: "Тёмная" }).click();
    assert.equal(await first.getByRole("radio", { name: "Тёмная" }).getAttribute("aria-checked"), "true");
    assert.deepEqual(await look(first), { theme: "dark", background: "rgb(20, 26, 22)" });
    await second.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "dark");
    assert.deepEqual(await look(second), { theme: "dark", background: "rgb(20, 26, 22)" });

    await first.getByRole("radio", { name: "Как в системе" }).click();
    await second.waitForFunction(() => !document.documentElement.hasAttribute("data-theme"));
    assert.equal(await first.evaluate(() => localStorage.getItem("vyntra.theme")), null);
    assert.deepEqual(await look(second), { theme: null, background: "rgb(251, 247, 239)" });

    // The choice outlives the page.
    await first.getByRole("radio", { name: "Светлая" }).click();
    await second.reload();
    await second.locator(".chat-item").first().waitFor();
    assert.equal(await second.evaluate(() => document.documentElement.getAttribute("data-theme")), "light");
  });
});

describe("settings that take effect at once", () => {
  it("stores the devices and filters, renames, and switches do-not-disturb for everyone", async () => {
    const page = await h.signedInPage("alice", { browser: media });
    await openSettings(page, "Звук и звонки");
    const [mic, noise, speaker] = [0, 1, 2].map((i) => page.locator(".set-page select").nth(i));
    await page.waitForFunction(
      () => (document.querySelector(".set-page select") as HTMLSelectElement).options.length > 1,
    );
    const micIds = await mic.locator("option").evaluateAll((o) => o.map((x) => (x as HTMLOptionElement).value));
    const otherMic = micIds.find((id) => id !== "default");
    assert.ok(otherMic, `a second microphone among ${JSON.stringify(micIds)}`);
    await mic.selectOption(otherMic);
    await noise.selectOption("browser");
    await page.getByRole("switch", { name: "Автоусиление" }).click();
    const speakerIds = await speaker.locator("option").evaluateAll((o) => o.map((x) => (x as HTMLOptionElement).value));
    const otherSpeaker = speakerIds.find((id) => id !== "default") ?? speakerIds[0];
    await speaker.selectOption(otherSpeaker);
    const stored = () =>
      page.evaluate(() => ({
        mic: localStorage.getItem("vyntra.mic"),
        speaker: localStorage.getItem("vyntra.speaker"),
        filters: JSON.parse(localStorage.getItem("vyntra.mic.filters") ?? "null"),
      }));
    assert.deepEqual(await stored(), {
      mic: otherMic,
      speaker: otherSpeaker,
      filters: { noise: "browser", gain: false },
    });
    assert.equal(await page.locator(".set-page > .ok, .set-page > .error").count(), 0);

    // Read back on the next opening.
    await page.keyboard.press("Escape");
    await page.locator(".modal-settings").waitFor({ state: "detached" });
    await openSettings(page, "Звук и звонки");
    await page.waitForFunction(
      () => (document.querySelector(".set-page select") as HTMLSelectElement).options.length > 1,
    );
    assert.equal(await mic.inputValue(), otherMic);
    assert.equal(await noise.inputValue(), "browser");
    assert.equal(await page.getByRole("switch", { name: "Автоусиление" }).getAttribute("aria-checked"), "false");

    await goTo(page, "Профиль");
    await page.getByPlaceholder("Имя").fill("Алиса Л. ");
    await page.locator(".set-page button.primary", { hasText: "Сохранить" }).click();
    await page.locator(".set-page > .ok", { hasText: "Имя сохранено" }).waitFor();
    await page.locator(".side-head .me-name", { hasText: /^Алиса Л\.$/ }).waitFor();
    assert.equal((await recordOf("alice")).name, "Алиса Л.");

    await goTo(page, "Уведомления");
    await page.getByRole("switch", { name: "Не беспокоить" }).click();
    await page.locator(".set-page > .ok", { hasText: "«Не беспокоить» включено" }).waitFor();
    await page.locator('.switch.on[aria-checked="true"]').waitFor();
    await page.locator(".side-head .icon-btn.dnd-on").waitFor();
    assert.equal((await recordOf("alice")).status, "dnd");
  });
});

describe("password", () => {
  it("changes it: other devices are signed out, the old password fails and the new one works", async () => {
    const page = await h.signedInPage("alice");
    const otherDevice = await h.signedInPage("alice");
    await openSettings(page, "Аккаунт");
    const current = page.getByPlaceholder("Текущий пароль");
    const next = page.getByPlaceholder("Новый пароль");
    const change = page.getByRole("button", { name: "Сменить пароль" });

    await current.fill("wrong");
    await next.fill("1234567");
    assert.equal(await change.isDisabled(), true);
    await next.fill("новый-пароль");
    await change.click();
    await page.locator(".set-page > .error", { hasText: "Неверный ник или пароль" }).waitFor();
    assert.equal(await next.inputValue(), "новый-пароль");

    await current.fill("demo");
    await change.click();
    await page.locator(".set-page > .ok", { hasText: "Пароль изменён, другие устройства вышли из аккаунта" }).waitFor();
    assert.deepEqual([await current.inputValue(), await next.inputValue()], ["", ""]);
    await otherDevice.locator(".login-card").waitFor({ timeout: 10_000 });
    // This device stays signed in.
    assert.equal(await page.locator(".modal-settings").count(), 1);
    assert.equal(await page.locator(".conn.online").count(), 1);

    const fresh = await h.newPage();
    await fresh.getByPlaceholder("Ник").fill("alice");
    await fresh.getByPlaceholder("Пароль").fill("demo");
    await fresh.getByPlaceholder("Пароль").press("Enter");
    await fresh.locator(".login-card .error", { hasText: "Неверный ник или пароль" }).waitFor();
    await fresh.getByPlaceholder("Пароль").fill("новый-пароль");
    await fresh.getByPlaceholder("Пароль").press("Enter");
    await fresh.locator(".chat-item").first().waitFor({ timeout: 10_000 });
  });

  it("signs out after the confirmation only", async () => {
    const page = await h.signedInPage("alice");
    await openSettings(page, "Аккаунт");
    await page.locator(".set-page button.danger", { hasText: "Выйти" }).click();
    await page.getByText("Выйти из аккаунта?").waitFor();
    await page.keyboard.press("Escape");
    await page.getByText("Выйти из аккаунта?").waitFor({ state: "detached" });
    assert.equal(await page.locator(".modal-settings").count(), 1);
    await page.locator(".set-page button.danger", { hasText: "Выйти" }).click();
    await page.locator(".ask-actions button.danger", { hasText: "Выйти" }).click();
    await page.locator(".login-card").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("vyntra.token")), null);
  });
});

describe("avatar", () => {
  it("crops and saves a picture that the other user then sees", async () => {
    const alice = await h.signedInPage("alice");
    const bob = await h.signedInPage("bob");
    await openSettings(alice);
    await pickAvatar(alice, { name: "bands.png", mimeType: "image/png", buffer: await bandsPng(alice) });
    const modal = cropModal(alice);
    const stage = modal.locator(".crop-stage");
    await stage.locator("img").waitFor();
    const offset = () => stage.locator("img").evaluate((img) => (img as HTMLImageElement).style.transform);
    assert.equal(await offset(), "translate(-140px, 0px)");

    // Drag the picture as far right as it goes: its left 500×500 square fills the stage.
    const box = await stage.boundingBox();
    assert.ok(box);
    await alice.mouse.move(box.x + 140, box.y + 140);
    await alice.mouse.down();
    await alice.mouse.move(box.x + 400, box.y + 200, { steps: 5 });
    await alice.mouse.up();
    assert.equal(await offset(), "translate(0px, 0px)");
    await h.screenshot(alice, "avatar-editor-dragged-light");

    await modal.getByRole("button", { name: "Сохранить" }).click();
    await modal.waitFor({ state: "detached" });
    await alice.locator(".set-page > .ok", { hasText: "Аватар обновлён" }).waitFor();
    await alice.getByRole("button", { name: "Сменить аватар" }).waitFor();
    await alice.locator(".avatar-edit img.avatar-photo").waitFor();
    await h.screenshot(alice, "settings-profile-avatar-light");

    // Bob's sidebar shows it on the direct chat with Alice: the whole 256 px square, red then green.
    const photo = bob.locator(".chat-item", { hasText: "Алиса" }).locator("img.avatar-photo").first();
    await photo.waitFor({ timeout: 10_000 });
    const pixels = await photo.evaluate(async (img) => {
      const image = img as HTMLImageElement;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const g = canvas.getContext("2d")!;
      g.drawImage(image, 0, 0);
      // No named helper here: the test runner's transform would reference a function the page lacks.
      const [left, right] = [40, 216].map((x) => Array.from(g.getImageData(x, 128, 1, 1).data.slice(0, 3)));
      return { width: image.naturalWidth, height: image.naturalHeight, left, right };
    });
    assert.equal(pixels.width, 256);
    assert.equal(pixels.height, 256);
    const near = (got: number[], want: number[]) => got.every((v, i) => Math.abs(v - want[i]) < 40);
    assert.ok(near(pixels.left, [255, 0, 0]), `left is red: ${pixels.left}`);
    assert.ok(near(pixels.right, [0, 255, 0]), `right is green: ${pixels.right}`);

    const stored = await recordOf("alice");
    assert.ok(stored.avatar);
    const file = await h.service.call("GET", `/api/avatars/${encodeURIComponent(String(stored.avatar))}`, {
      token: await h.token("bob"),
    });
    assert.equal(file.raw.subarray(0, 4).toString("latin1"), "RIFF");
    assert.equal(file.raw.subarray(8, 12).toString("latin1"), "WEBP");

    // Removal reaches Bob too.
    await alice.getByRole("button", { name: "Убрать" }).click();
    await alice.locator(".set-page > .ok", { hasText: "Аватар убран" }).waitFor();
    await photo.waitFor({ state: "detached", timeout: 10_000 });
  });

  it("refuses a picture that cannot be decoded and a GIF over 2 MiB", async () => {
    const page = await h.signedInPage("alice");
    await openSettings(page);
    await pickAvatar(page, { name: "broken.png", mimeType: "image/png", buffer: Buffer.from("not a picture") });
    await cropModal(page).locator(".error", { hasText: "Не получилось открыть картинку" }).waitFor();
    await cropModal(page).locator('.modal-head button[title="Закрыть"]').click();
    await cropModal(page).waitFor({ state: "detached" });
    assert.equal(await page.locator(".modal-settings").count(), 1);

    const uploads: string[] = [];
    page.on("request", (r) => {
      if (r.url().includes("/api/me/avatar")) uploads.push(r.method());
    });
    await pickAvatar(page, { name: "big.gif", mimeType: "image/gif", buffer: Buffer.alloc(2_097_153) });
    await page.locator(".set-page > .error", { hasText: "GIF для аватара — не больше 2 МБ" }).waitFor();
    assert.deepEqual(uploads, []);
  });
});

describe("screenshots", () => {
  for (const theme of ["light", "dark"] as const) {
    it(`every settings page and the avatar editor, ${theme}`, async () => {
      const page = await h.signedInPage("alice", {
        browser: media,
        storage: theme === "dark" ? { "vyntra.theme": "dark" } : {},
      });
      await openSettings(page);
      // Opened from the sidebar, the dialog still takes the page's text colour and colour scheme.
      const look = await page
        .locator(".set-title")
        .first()
        .evaluate((el) => {
          const style = getComputedStyle(el);
          return { color: style.color, scheme: style.colorScheme };
        });
      assert.deepEqual(
        look,
        theme === "dark"
          ? { color: "rgb(232, 236, 232)", scheme: "dark" }
          : { color: "rgb(30, 43, 35)", scheme: "light" },
      );
      await h.screenshot(page, `settings-profile-${theme}`);
      for (const [section, name] of [
        ["Звук и звонки", "sound"],
        ["Уведомления", "notify"],
        ["Приложение", "app"],
        ["Аккаунт", "account"],
      ]) {
        await goTo(page, section);
        if (name === "sound") {
          await page.waitForFunction(
            () => (document.querySelector(".set-page select") as HTMLSelectElement).options.length > 1,
          );
        }
        await h.screenshot(page, `settings-${name}-${theme}`);
        if (name === "sound") {
          await page.locator(".set-page").evaluate((el) => el.scrollTo(0, el.scrollHeight));
          await h.screenshot(page, `settings-sound-end-${theme}`);
        }
      }
      await goTo(page, "Профиль");
      await pickAvatar(page, { name: "bands.png", mimeType: "image/png", buffer: await bandsPng(page) });
      await cropModal(page).locator(".crop-stage img").waitFor();
      await h.screenshot(page, `avatar-editor-${theme}`);
    });
  }
});
