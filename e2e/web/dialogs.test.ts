import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Locator, Page } from "playwright-core";
import type { ChatJson } from "../../devservice/test/harness";
import { AppHarness } from "./app";
import { eventually } from "../../testkit/async";

// The new-chat and group dialogs of the real client against the dev service, with the other
// members signed in beside the one who acts: a group made by a double click, its members changed,
// a refused and a successful leave; screenshots of each dialog in both themes.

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
  return (await h.service.call<ChatJson[]>("GET", "/api/chats", { token: await h.token(nick) })).json;
}

async function userId(nick: string): Promise<number> {
  return (await h.service.call<{ id: number }>("GET", "/api/me", { token: await h.token(nick) })).json.id;
}

const FAILED = "Что-то пошло не так (internal)";

function sidebarItem(page: Page, title: string): Locator {
  return page.locator(".chat-list .chat-item:not(.found)", { hasText: title });
}

async function openChat(page: Page, title: string): Promise<void> {
  await sidebarItem(page, title).first().click();
  await page.locator(".chat-head-title", { hasText: title }).waitFor();
}

/** The modal with the given title. */
function modal(page: Page, title: string): Locator {
  return page
    .locator(".modal:not(.ask)")
    .filter({ has: page.locator(".modal-head h2", { hasText: new RegExp(`^${title}$`) }) });
}

async function openGroupDialog(page: Page): Promise<Locator> {
  await page.getByTitle("Участники").click();
  const dialog = modal(page, "Группа");
  await dialog.waitFor();
  return dialog;
}

function memberRow(dialog: Locator, name: string): Locator {
  return dialog.locator(".user-list").first().locator(".user-row", { hasText: name });
}

/** Requests whose method and path match, as they leave the page. */
function countRequests(page: Page, method: string, path: RegExp): { readonly count: number } {
  const seen = { count: 0 };
  page.on("request", (r) => {
    if (r.method() === method && path.test(new URL(r.url()).pathname)) seen.count++;
  });
  return seen;
}

/** Two animation frames, so that what was drawn is on screen for a screenshot. */
async function frames(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
}

describe("a group from the new-chat dialog", () => {
  it("a double click makes one group of three; members change and leaving reaches the others", async () => {
    const [alice, bob, carol] = await Promise.all([
      h.signedInPage("alice"),
      h.signedInPage("bob"),
      h.signedInPage("carol"),
    ]);
    const creates = countRequests(alice, "POST", /^\/api\/chats\/group$/);

    await alice.getByTitle("Новый чат").click();
    const newChat = modal(alice, "Новый чат");
    await newChat.waitFor();
    await newChat.getByRole("button", { name: "Группа" }).click();
    const title = newChat.getByPlaceholder("Название группы");
    assert.equal(await title.evaluate((el) => el === document.activeElement), true, "the title field has the focus");
    // 64 characters fit, the 65th is refused.
    await title.pressSequentially("д".repeat(65));
    assert.equal((await title.inputValue()).length, 64);
    await title.fill("  Отдел продаж ");
    await newChat.locator(".user-row", { hasText: "carol" }).locator("input").check();
    await newChat.locator(".user-row", { hasText: "Боб" }).locator("input").check();
    await newChat.getByRole("button", { name: "Создать группу" }).dblclick();

    await alice.locator(".chat-head-title", { hasText: "Отдел продаж" }).waitFor();
    await newChat.waitFor({ state: "detached" });
    await Promise.all([sidebarItem(bob, "Отдел продаж").waitFor(), sidebarItem(carol, "Отдел продаж").waitFor()]);
    const made = (await chatsOf("alice")).filter((c) => c.kind === "group" && c.title === "Отдел продаж");
    assert.equal(creates.count, 1, "group requests");
    assert.equal(made.length, 1, "groups made");
    const [aliceId, bobId, carolId] = await Promise.all([userId("alice"), userId("bob"), userId("carol")]);
    assert.deepEqual([...made[0].members].sort(), [aliceId, bobId, carolId].sort());
    const groupId = made[0].id;

    // alice owns it: she takes carol out and adds her again; bob sees both in the chat.
    await openChat(bob, "Отдел продаж");
    const bobsDialog = await openGroupDialog(bob);
    await bobsDialog.getByRole("heading", { name: "Участники · 3" }).waitFor();
    assert.equal(await bobsDialog.getByRole("button", { name: "Убрать" }).count(), 0, "a member removes no one");
    assert.equal(await bobsDialog.getByRole("button", { name: "Удалить группу" }).count(), 0);

    const dialog = await openGroupDialog(alice);
    await memberRow(dialog, "Алиса").getByText("создатель").waitFor();
    await memberRow(dialog, "carol").getByRole("button", { name: "Убрать" }).click();
    await bob.locator(".call-msg", { hasText: "carol больше не в группе" }).waitFor();
    await bobsDialog.getByRole("heading", { name: "Участники · 2" }).waitFor();
    await sidebarItem(carol, "Отдел продаж").waitFor({ state: "detached" });
    await dialog.locator(".user-list").nth(1).locator(".user-row", { hasText: "carol" }).click();
    await bob.locator(".call-msg", { hasText: "carol теперь в группе" }).waitFor();
    await bobsDialog.getByRole("heading", { name: "Участники · 3" }).waitFor();
    await memberRow(dialog, "carol").waitFor();

    // A rename saves the trimmed title; «Сохранить» is off again for the title the group has now.
    const titleField = dialog.locator(".inline input");
    const save = dialog.getByRole("button", { name: "Сохранить" });
    assert.equal(await save.isDisabled(), true);
    await titleField.fill("  Отдел продаж 2 ");
    await save.click();
    await bob.locator(".chat-head-title", { hasText: "Отдел продаж 2" }).waitFor();
    await titleField.fill("Отдел продаж 2");
    assert.equal(await save.isDisabled(), true);

    // The first leave is refused by the service: the dialog stays with the error. (A dropped
    // connection would not do: Chromium repeats a request whose reused connection breaks.)
    await h.service.call("POST", "/__control/faults", {
      body: {
        path: `/api/chats/${groupId}/members/${aliceId}`,
        method: "DELETE",
        status: 500,
        error: "internal",
        times: 1,
      },
    });
    await dialog.getByRole("button", { name: "Выйти из группы" }).click();
    const askLeave = alice.locator(".modal.ask");
    await askLeave.getByRole("heading", { name: "Выйти из группы?" }).waitFor();
    assert.equal(await askLeave.locator("p").textContent(), "Вернуть тебя сможет любой участник.");
    await h.screenshot(alice, "group-dialog-leave-ask-light");
    await askLeave.getByRole("button", { name: "Выйти" }).click();
    await dialog.locator(".error", { hasText: FAILED }).waitFor();
    assert.equal(await dialog.isVisible(), true);
    assert.equal((await chatsOf("bob")).find((c) => c.id === groupId)?.members.length, 3);

    // Declining leaves everything as it was.
    await dialog.getByRole("button", { name: "Выйти из группы" }).click();
    await askLeave.getByRole("button", { name: "Отмена" }).click();
    await askLeave.waitFor({ state: "detached" });
    assert.equal(await dialog.isVisible(), true);

    await dialog.getByRole("button", { name: "Выйти из группы" }).click();
    await askLeave.getByRole("button", { name: "Выйти" }).click();
    await dialog.waitFor({ state: "detached" });
    await sidebarItem(alice, "Отдел продаж").waitFor({ state: "detached" });
    await bob.locator(".call-msg", { hasText: "Алиса покидает группу" }).waitFor();
    // bob's open dialog follows: two members, and the longest-standing one owns the group now.
    await bobsDialog.getByRole("heading", { name: "Участники · 2" }).waitFor();
    await memberRow(bobsDialog, "Боб").getByText("создатель").waitFor();
    await bobsDialog.getByRole("button", { name: "Удалить группу" }).waitFor();
    await eventually(
      async () => (await chatsOf("carol")).find((c) => c.id === groupId)?.members.length,
      (n) => n === 2,
      "carol's group after alice left",
    );
  });

  it("a failed request keeps the new-chat dialog with its fields", async () => {
    const alice = await h.signedInPage("alice");
    await h.service.call("POST", "/__control/faults", {
      body: { path: "/api/chats/group", method: "POST", status: 500, error: "internal", times: 1 },
    });
    await alice.getByTitle("Новый чат").click();
    const newChat = modal(alice, "Новый чат");
    await newChat.getByRole("button", { name: "Группа" }).click();
    await newChat.getByPlaceholder("Название группы").fill("Без связи");
    await newChat.getByRole("button", { name: "Создать группу" }).click();
    await newChat.locator(".error", { hasText: FAILED }).waitFor();
    assert.equal(await newChat.getByPlaceholder("Название группы").inputValue(), "Без связи");
    // A try once the service answers again.
    await newChat.getByRole("button", { name: "Создать группу" }).click();
    await alice.locator(".chat-head-title", { hasText: "Без связи" }).waitFor();
    await newChat.waitFor({ state: "detached" });
  });

  it("a click on a user in the direct tab opens the chat with them", async () => {
    const alice = await h.signedInPage("alice");
    await alice.getByTitle("Новый чат").click();
    const newChat = modal(alice, "Новый чат");
    assert.deepEqual(await newChat.locator(".user-row > span:not(.muted)").allTextContents(), ["Боб", "carol"]);
    await newChat.locator(".user-row", { hasText: "carol" }).click();
    await alice.locator(".chat-head-title", { hasText: "carol" }).waitFor();
    await newChat.waitFor({ state: "detached" });
  });
});

describe("dialog screenshots", () => {
  for (const theme of ["light", "dark"] as const) {
    it(`new-chat and group dialogs (${theme})`, async () => {
      const alice = await h.signedInPage("alice", { colorScheme: theme, storage: { "vyntra.theme": theme } });
      await alice.getByTitle("Новый чат").click();
      const newChat = modal(alice, "Новый чат");
      await newChat.locator(".user-row").first().waitFor();
      await frames(alice);
      await h.screenshot(alice, `new-chat-direct-${theme}`);
      await newChat.getByRole("button", { name: "Группа" }).click();
      await newChat.getByPlaceholder("Название группы").fill("Отдел продаж");
      await newChat.locator(".user-row", { hasText: "Боб" }).locator("input").check();
      await frames(alice);
      await h.screenshot(alice, `new-chat-group-${theme}`);
      await newChat.getByTitle("Закрыть").click();
      await newChat.waitFor({ state: "detached" });

      await openChat(alice, "Команда");
      const dialog = await openGroupDialog(alice);
      await dialog.getByRole("heading", { name: "Участники · 3" }).waitFor();
      await frames(alice);
      await h.screenshot(alice, `group-dialog-owner-${theme}`);

      // bob, a member: no «Убрать», no «Удалить группу»; carol taken out shows the «Добавить» list.
      await h.service.call(
        "DELETE",
        `/api/chats/${(await chatsOf("alice")).find((c) => c.title === "Команда")?.id}/members/${await userId("carol")}`,
        {
          token: await h.token("alice"),
        },
      );
      const bob = await h.signedInPage("bob", { colorScheme: theme, storage: { "vyntra.theme": theme } });
      await openChat(bob, "Команда");
      const bobsDialog = await openGroupDialog(bob);
      await bobsDialog.getByRole("heading", { name: "Добавить" }).waitFor();
      await frames(bob);
      await h.screenshot(bob, `group-dialog-member-${theme}`);
    });
  }
});
