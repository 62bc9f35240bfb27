import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Page } from "playwright-core";
import { WebHarness } from "./harness";
import { addPageScript, bundlePageScript } from "./pageScript";
import type { ControllerView } from "./page/controllerDriver";

// The real AppController in two browser contexts (alice and bob) against the dev service.

const DIRECT = 4; // the seeded direct chat alice–bob
const ALICE = 1;
const BOB = 2;

let h: WebHarness;
let script: string;

before(async () => {
  [h, script] = await Promise.all([WebHarness.start(), bundlePageScript("controllerDriver.ts")]);
});
after(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.service.call("POST", "/__control/reset");
});

async function signedIn(nick: string): Promise<Page> {
  const page = await h.page();
  await addPageScript(page, script, "ctl");
  await page.evaluate((base) => window.ctl.setup(base), h.serviceUrl);
  const outcome = await page.evaluate(([n]) => window.ctl.login(n, "demo"), [nick] as const);
  assert.equal(outcome, "ok");
  // Running: the socket is online and the start-up lists are in.
  await waitFor(page, (v) => v.status === "online" && v.chats.length > 0, `${nick} online with lists`);
  return page;
}

const view = (page: Page) => page.evaluate(() => window.ctl.view());

async function waitFor(
  page: Page,
  test: (v: ControllerView) => boolean,
  what: string,
  ms = 8_000,
): Promise<ControllerView> {
  const end = Date.now() + ms;
  let last = await view(page);
  while (!test(last)) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}: ${JSON.stringify(last).slice(0, 1500)}`);
    await new Promise((r) => setTimeout(r, 50));
    last = await view(page);
  }
  return last;
}

const chatOf = (v: ControllerView, id: number) => v.chats.find((c) => c.id === id);

describe("AppController in two browsers", () => {
  it("a message sent by one appears for the other", async () => {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await bob.evaluate((id) => window.ctl.openChat(id), DIRECT);
    await alice.evaluate((id) => window.ctl.openChat(id), DIRECT);
    const id = await alice.evaluate(([chat]) => window.ctl.send(chat, "привет из браузера <b>не жирный</b>"), [
      DIRECT,
    ] as const);
    assert.ok(id > 0);
    const seen = await waitFor(bob, (v) => (v.history[DIRECT] ?? []).includes(id), "bob sees the message");
    assert.equal(seen.bodies[id], "привет из браузера <b>не жирный</b>");
    assert.equal(chatOf(seen, DIRECT)?.last, id);
    // The sender's own history holds it once, and it counts as read for the sender.
    const mine = await view(alice);
    assert.equal(mine.history[DIRECT].filter((m) => m === id).length, 1);
    assert.equal(chatOf(mine, DIRECT)?.last_read, id);
  });

  it("the typing mark appears and goes", async () => {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await alice.evaluate((id) => window.ctl.typing(id), DIRECT);
    const started = Date.now();
    await waitFor(bob, (v) => (v.typing[DIRECT] ?? []).includes(ALICE), "bob sees alice typing", 3_000);
    const gone = await waitFor(bob, (v) => !(v.typing[DIRECT] ?? []).includes(ALICE), "the mark goes", 9_000);
    const lasted = Date.now() - started;
    // 5,000 ms of life, pruned on the next 1,000 ms tick.
    assert.ok(lasted >= 4_500 && lasted <= 7_500, `the mark lasted ${lasted} ms`);
    assert.deepEqual(gone.typing[DIRECT], []);
  });

  it("the title counts unread while the page is blurred; the focus marks the chat read on both sides", async () => {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await bob.evaluate(() => window.ctl.markAllRead());
    await bob.evaluate((id) => window.ctl.openChat(id), DIRECT);
    await waitFor(bob, (v) => v.title === "Vyntra", "bob's title without unread");
    await bob.evaluate(() => window.ctl.blur());
    const id = await alice.evaluate(([chat]) => window.ctl.send(chat, "ты тут?"), [DIRECT] as const);
    const blurred = await waitFor(bob, (v) => v.title === "Vyntra (1)", 'bob\'s title "Vyntra (1)"');
    assert.equal(chatOf(blurred, DIRECT)?.unread, 1);
    const log = await bob.evaluate(() => window.ctl.log);
    assert.deepEqual(log.notifications, [["Алиса", "ты тут?"]]);
    assert.deepEqual(log.sounds, ["message"]);

    await bob.evaluate(() => window.ctl.focus());
    const read = await waitFor(bob, (v) => v.title === "Vyntra" && chatOf(v, DIRECT)?.unread === 0, "bob's chat read");
    assert.equal(chatOf(read, DIRECT)?.last_read, id);
    // The read mark reached the service and came back to the sender as a `read` event.
    await waitFor(alice, (v) => chatOf(v, DIRECT)?.reads[String(BOB)] === id, "alice sees bob's read mark");
    // One read mark from markAllRead, none when opening the read chat, one at the focus.
    const requests = await bob.evaluate(() => window.ctl.log.requests);
    assert.equal(requests.filter((r) => r === `POST /api/chats/${DIRECT}/read`).length, 2);
  });

  it("after the service drops the socket the client reconnects and reloads its lists without duplicate rows", async () => {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await bob.evaluate((id) => window.ctl.openChat(id), DIRECT);
    const before = await view(bob);
    const listsBefore = (await bob.evaluate(() => window.ctl.log.requests)).filter(
      (r) => r === "GET /api/chats",
    ).length;

    const closed = await h.service.call<{ closed: number }>("POST", "/__control/close", {
      body: { user: "bob", code: 1006 },
    });
    assert.equal(closed.json.closed, 1);
    await waitFor(bob, (v) => v.status === "offline" || v.status === "connecting", "bob offline");
    // A message sent while bob is away arrives with the reload of the open chat's newest page.
    const id = await alice.evaluate(([chat]) => window.ctl.send(chat, "пока тебя не было"), [DIRECT] as const);

    const after = await waitFor(
      bob,
      (v) => v.status === "online" && (v.history[DIRECT] ?? []).includes(id),
      "bob back online with the message",
      10_000,
    );
    const log = await bob.evaluate(() => window.ctl.log);
    assert.equal(log.events.filter((e) => e === "ready").length, 2);
    const listsAfter = (await bob.evaluate(() => window.ctl.log.requests)).filter((r) => r === "GET /api/chats").length;
    assert.equal(listsAfter, listsBefore + 1);
    assert.equal(log.sockets, 1); // the same socket object reconnected
    assert.equal(await h.socketCount(BOB), 1);

    const ids = after.chats.map((c) => c.id);
    assert.equal(new Set(ids).size, ids.length);
    assert.deepEqual([...ids].sort(), before.chats.map((c) => c.id).sort());
    const history = after.history[DIRECT];
    assert.equal(new Set(history).size, history.length, "no message twice");
    assert.deepEqual(
      history,
      [...history].sort((a, b) => a - b),
    );
    assert.deepEqual(history.slice(0, before.history[DIRECT].length), before.history[DIRECT]);
    assert.equal(history[history.length - 1], id);
  });

  it("logout during a direct call ends the call on the service, then ends the session", async () => {
    const [alice] = await Promise.all([signedIn("alice")]);
    const bobToken = await h.service.login("bob");
    const callId = await alice.evaluate((id) => window.ctl.holdDirectCall(id), DIRECT);
    assert.ok(callId > 0);
    const accepted = await h.service.call("POST", `/api/calls/${callId}/accept`, { token: bobToken });
    assert.equal(accepted.status, 200);
    const aliceToken = await alice.evaluate(() => window.ctl.storedToken());

    await alice.evaluate(() => window.ctl.logout());

    // The hang-up went first, with the token still valid: the service ended the call.
    const overview = await h.service.call<{ direct: unknown }>("GET", "/api/calls", { token: bobToken });
    assert.equal(overview.json.direct, null);
    const requests = await alice.evaluate(() => window.ctl.log.requests);
    const tail = requests.slice(-2);
    assert.deepEqual(tail, [`POST /api/calls/${callId}/hangup`, "POST /api/logout"]);
    // And then the session ended: the token is refused, gone from the page and from storage.
    const me = await h.service.call("GET", "/api/me", { token: aliceToken ?? "" });
    assert.equal(me.status, 401);
    assert.equal(await alice.evaluate(() => window.ctl.loggedIn()), false);
    assert.equal(await alice.evaluate(() => window.ctl.storedToken()), null);
    const v = await view(alice);
    assert.deepEqual([v.me, v.chats.length], [null, 0]);
  });

  it("a 4001 close signs the page out without a logout request, and it stays out", async () => {
    const alice = await signedIn("alice");
    await h.service.call("POST", "/__control/close", { body: { user: "alice", code: 4001, reason: "unauthorized" } });
    await alice.waitForFunction(() => !window.ctl.loggedIn());
    const v = await waitFor(alice, (x) => x.me === null && x.chats.length === 0, "signed out");
    assert.equal(v.status, "connecting"); // the store was reset
    assert.equal(await alice.evaluate(() => window.ctl.storedToken()), null);
    const requests = await alice.evaluate(() => window.ctl.log.requests);
    assert.equal(requests.filter((r) => r === "POST /api/logout").length, 0); // forced: no logout request
    await new Promise((r) => setTimeout(r, 1_500));
    assert.equal(await h.socketCount(ALICE), 0); // and it does not reconnect
  });

  it("every server event type the controller handles comes from the dev service's own REST actions and socket", async () => {
    const alice = await signedIn("alice");
    await alice.evaluate((id) => window.ctl.openChat(id), DIRECT);
    const bobToken = await h.service.login("bob");
    const ok = async (method: string, path: string, body?: unknown, token = bobToken) => {
      const r = await h.service.call<Record<string, unknown>>(method, path, { token, body });
      assert.ok(r.status >= 200 && r.status < 300, `${method} ${path}: ${r.status} ${r.raw.toString()}`);
      return r.json;
    };
    const until = (test: (v: ControllerView) => boolean, what: string) => waitFor(alice, test, what);

    const bob = await h.service.socket(bobToken); // presence online
    await until((v) => v.online.includes(BOB), "presence online");
    const said = await h.service.say(bobToken, DIRECT, "новое"); // message.new
    await until((v) => (v.history[DIRECT] ?? []).includes(said.id), "message.new");
    await ok("PATCH", `/api/messages/${said.id}`, { body: "исправлено" }); // message.updated
    await until((v) => v.bodies[said.id] === "исправлено", "message.updated");
    // (the service counts a sender's own message as read by the sender without an event)
    const mine = await alice.evaluate(([chat]) => window.ctl.send(chat, "прочитай"), [DIRECT] as const);
    await ok("POST", `/api/chats/${DIRECT}/read`, { message_id: mine }); // read
    await until((v) => chatOf(v, DIRECT)?.reads[String(BOB)] === mine, "read");
    bob.send({ type: "typing", chat_id: DIRECT }); // typing
    await until((v) => (v.typing[DIRECT] ?? []).includes(BOB), "typing");
    const group = (await ok("POST", "/api/chats/group", { title: "Временная", member_ids: [ALICE] })) as { id: number };
    await until((v) => chatOf(v, group.id) !== undefined, "chat.updated"); // chat.updated
    await ok("DELETE", `/api/chats/${group.id}`); // chat.removed
    await until((v) => chatOf(v, group.id) === undefined, "chat.removed");
    await ok("PATCH", "/api/me", { name: "Борис" }); // user.updated
    await until((v) => v.names[String(BOB)] === "Борис", "user.updated");
    await ok("POST", `/api/messages/${said.id}/reactions`, { emoji: "🔥", on: true }); // message.reactions
    await until((v) => (v.reactions[said.id]?.["🔥"] ?? []).includes(BOB), "message.reactions");
    await ok("POST", `/api/chats/${DIRECT}/pins`, { message_id: said.id }); // pins.updated
    await until((v) => (v.pins[DIRECT] ?? []).includes(said.id), "pins.updated");
    const ring = (await ok("POST", `/api/chats/${DIRECT}/call`)) as { call: { id: number } }; // call.ring
    await until((v) => v.incoming === ring.call.id, "call.ring");
    const aliceOther = await h.service.login("alice"); // the call answered on alice's other device
    await ok("POST", `/api/calls/${ring.call.id}/accept`, undefined, aliceOther); // call.updated
    await until((v) => v.incoming === null, "call.updated");
    await ok("POST", `/api/calls/${ring.call.id}/hangup`); // call.ended
    await ok("POST", "/api/chats/5/call"); // voice.updated (bob joins the group's voice room)
    await until((v) => (v.voice["5"] ?? []).includes(BOB), "voice.updated");
    bob.close(); // presence offline
    await until((v) => !v.online.includes(BOB), "presence offline");

    const seen = new Set(await alice.evaluate(() => window.ctl.log.events));
    for (const type of [
      "ready",
      "message.new",
      "message.updated",
      "read",
      "typing",
      "chat.updated",
      "chat.removed",
      "presence",
      "user.updated",
      "call.ring",
      "call.updated",
      "call.ended",
      "message.reactions",
      "pins.updated",
      "voice.updated",
    ]) {
      assert.ok(seen.has(type), `no ${type} reached the controller`);
    }
  });
});
