// The real client in the real host against a service that sends a broken frame: the window keeps
// the chat list, the open chat and the typed text. Runs against the dev service at the build's
// fixed address (localhost:8443); its control interface delivers the frame to Alice's socket.
// Needs an X display, a D-Bus session and an unlocked keyring (scripts/test).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { TestService, type ChatJson } from "../../devservice/test/harness";
import { launchHost, makeSandbox, repoRoot, waitFor, type HostProcess, type PageSession } from "./harness";
import { openChat, screenshotDisplay, signIn, textOf, typeInto, waitForElement } from "./client-helpers";
import { x } from "./desktop";

const SERVICE_PORT = 8443;
const DRAFT = "недописанный текст";

/** Keyring items holding a session token; removed so that no other test file starts signed in. */
function forgetSessions(): void {
  const found = x("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
    "--method", "org.freedesktop.Secret.Service.SearchItems", "{}");
  for (const [, path] of found.matchAll(/objectpath '([^']+)'/g)) {
    const attributes = x("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", path,
      "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Item", "Attributes");
    if (attributes.includes("session-token"))
      x("gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", path, "--method", "org.freedesktop.Secret.Item.Delete");
  }
}

describe("the client in the host against a malformed frame", () => {
  let rest: TestService;
  let host: HostProcess;
  let page: PageSession;
  const sandbox = makeSandbox();

  before(async () => {
    forgetSessions();
    rest = await TestService.start({ port: SERVICE_PORT, certDir: join(repoRoot, ".devservice") });
  });

  after(async () => {
    await host?.stop();
    forgetSessions();
    await rest?.close();
    rmSync(sandbox.home, { recursive: true, force: true });
  });

  it("a pins.updated frame whose list holds null leaves the chat list, the open chat and the draft on screen", { timeout: 120_000 }, async () => {
    host = await launchHost({ sandbox });
    page = await host.page();
    const warnings: string[] = [];
    page.onEvent((method, params) => {
      if (method !== "Runtime.consoleAPICalled" || params.type !== "warning") return;
      const args = params.args as { value?: unknown }[];
      warnings.push(args.map((a) => (typeof a.value === "string" ? a.value : JSON.stringify(a.value ?? ""))).join(" "));
    });
    await page.send("Runtime.enable");
    await signIn(page, "alice");
    await waitForElement(page, ".app .conn.online", { timeoutMs: 30_000 });
    await openChat(page, "Команда");
    await typeInto(page, '.composer textarea[placeholder="Сообщение"]', DRAFT);

    const alice = await rest.login("alice");
    const chat = (await rest.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json.find((c) => c.kind === "group");
    assert.ok(chat?.last_message);
    const inject = async (type: string, data: unknown) => {
      const reply = await rest.call<{ delivered: number }>("POST", "/__control/inject", { body: { user: "alice", type, data } });
      assert.ok(reply.json.delivered > 0, "the host's page holds a socket");
    };
    const message = chat.last_message;
    await inject("pins.updated", { chat_id: chat.id, pins: [null] });
    // Frames apply in order: once the next one shows, the broken one has been handled.
    await inject("message.new", { ...message, id: message.id + 1000, body: "после сбоя", reactions: {} });
    await waitForElement(page, ".messages .msg", { text: "после сбоя" });

    const chats = await page.evaluate<number>("document.querySelectorAll('.chat-list .chat-item').length");
    assert.ok(chats >= 3, `the chat list shows ${chats} chats`);
    assert.equal(await textOf(page, ".chat-head-title"), "Команда");
    assert.equal(await page.evaluate<string>("document.querySelector('.composer textarea').value"), DRAFT);
    assert.equal(await page.evaluate<number>("document.querySelectorAll('.region-error').length"), 0);
    assert.ok(await page.evaluate<boolean>("!!document.querySelector('.app .conn.online')"), "the socket stays");
    await waitFor("the warning naming the frame", () => warnings.some((w) => w.includes('"pins.updated"')));
    screenshotDisplay("host-malformed-pins");
  });
});
