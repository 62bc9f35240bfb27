// Calls through the dev service's media room between real room clients: three
// Chromium processes, each with a fake microphone playing its own tone.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { tmpdir } from "node:os";
import { join as pathJoin } from "node:path";
import type { Page } from "playwright-core";
import { TestService, type ChatJson } from "../../devservice/test/harness";
import { loadMediaKey, signRoomToken } from "../../devservice/src/media/token";
import { MediaPages } from "./media-page/harness";

interface Join {
  url: string;
  token: string;
}

const TONES = { alice: 440, bob: 660, carol: 880 } as const;
type Nick = keyof typeof TONES;
const WAIT = { timeout: 20_000, polling: 100 };

describe("the media room", () => {
  let service: TestService;
  let pages: MediaPages;
  const page = {} as Record<Nick, Page>;
  const token = {} as Record<Nick, string>;
  const id = {} as Record<Nick, string>;

  before(async () => {
    [service, pages] = await Promise.all([TestService.start(), MediaPages.start()]);
    for (const nick of Object.keys(TONES) as Nick[]) {
      const s = await service.session(nick);
      token[nick] = s.token;
      id[nick] = String(s.id);
      page[nick] = await pages.page(TONES[nick]);
    }
  });
  after(async () => {
    await pages?.close();
    await service?.close();
  });

  const join = (nick: Nick, j: Join) => page[nick].evaluate(([u, t]) => window.media.join(u, t), [j.url, j.token]);
  const publish = (nick: Nick) => page[nick].evaluate(() => window.media.publish());
  const leave = (nick: Nick) => page[nick].evaluate(() => window.media.leave());
  const state = (nick: Nick) => page[nick].evaluate(() => window.media.state());

  /** Waits until `listener` hears `speaker`'s tone (or, with `silent`, hears nothing from them). */
  async function hears(listener: Nick, speaker: Nick, hz: number, silent = false): Promise<void> {
    await page[listener].waitForFunction(
      ([who, hz, silent]) => {
        const tone = window.media.tone(who);
        if (!tone) return false;
        const loud = tone.db > -60;
        return silent ? !loud : loud && Math.abs(tone.hz - hz) < 20;
      },
      [id[speaker], hz, silent] as const,
      WAIT,
    );
  }

  async function events(nick: Nick, wanted: string): Promise<void> {
    await page[nick].waitForFunction((w) => window.media.state().events.includes(w), wanted, WAIT);
  }

  it("carries a direct call both ways, each side hearing the other's tone", async () => {
    const chats = await service.call<ChatJson[]>("GET", "/api/chats", { token: token.alice });
    const direct = chats.json.find((c) => c.kind === "direct")!;
    const placed = await service.call<{ call: { id: number }; join: Join }>("POST", `/api/chats/${direct.id}/call`, {
      token: token.alice,
    });
    const accepted = await service.call<{ join: Join }>("POST", `/api/calls/${placed.json.call.id}/accept`, {
      token: token.bob,
    });
    assert.match(placed.json.join.url, /^wss:\/\/media\.localhost:\d+$/);
    assert.equal(await join("alice", placed.json.join), id.alice);
    assert.equal(await join("bob", accepted.json.join), id.bob);
    await Promise.all([publish("alice"), publish("bob")]);
    await Promise.all([hears("alice", "bob", TONES.bob), hears("bob", "alice", TONES.alice)]);
    await Promise.all([leave("alice"), leave("bob")]);
  });

  it("plays the echo test's publisher to its listener", async () => {
    const echo = await service.call<{ url: string; listen: string; publish: string }>("POST", "/api/echo-test", {
      token: token.carol,
    });
    await page.bob.evaluate(([u, t]) => window.media.join(u, t), [echo.json.url, echo.json.listen]);
    await join("carol", { url: echo.json.url, token: echo.json.publish });
    await publish("carol");
    await hears("bob", "carol", TONES.carol);
    await Promise.all([leave("bob"), leave("carol")]);
  });

  describe("a voice room of three", () => {
    before(async () => {
      const chats = await service.call<ChatJson[]>("GET", "/api/chats", { token: token.alice });
      const group = chats.json.find((c) => c.kind === "group")!;
      for (const nick of Object.keys(TONES) as Nick[]) {
        const reply = await service.call<{ join: Join }>("POST", `/api/chats/${group.id}/call`, { token: token[nick] });
        await join(nick, reply.json.join);
        await publish(nick);
      }
    });

    it("gives everyone every other participant's audio at that participant's tone", async () => {
      const nicks = Object.keys(TONES) as Nick[];
      await Promise.all(nicks.flatMap((l) => nicks.filter((s) => s !== l).map((s) => hears(l, s, TONES[s]))));
      for (const nick of nicks) {
        const seen = await state(nick);
        assert.deepEqual(
          seen.heard,
          nicks
            .filter((n) => n !== nick)
            .map((n) => id[n])
            .sort(),
          nick,
        );
      }
    });

    it("reports active speakers and connection quality", async () => {
      await page.alice.waitForFunction(
        (ids) => {
          const s = window.media.state();
          // The room library's quality enum, compared by its value inside the page.
          // eslint-disable-next-line @typescript-eslint/no-unsafe-enum-comparison
          return ids.every((i) => s.speakers.includes(i)) && s.remotes.every((r) => r.quality === "excellent");
        },
        [id.bob, id.carol],
        WAIT,
      );
    });

    it("stops a muted track's sound at the others and brings it back on unmute", async () => {
      await page.carol.evaluate(() => window.media.mute(true));
      await Promise.all([hears("alice", "carol", TONES.carol, true), hears("bob", "carol", TONES.carol, true)]);
      await events("alice", `muted ${id.carol}`);
      assert.equal((await state("bob")).remotes.find((r) => r.identity === id.carol)?.microphone, false);
      await hears("alice", "bob", TONES.bob);
      await page.carol.evaluate(() => window.media.mute(false));
      await Promise.all([hears("alice", "carol", TONES.carol), hears("bob", "carol", TONES.carol)]);
    });

    it("shows the deaf attribute to the others", async () => {
      await page.bob.evaluate(() => window.media.setDeaf(true));
      for (const nick of ["alice", "carol"] as const) {
        await page[nick].waitForFunction(
          (who) => window.media.state().remotes.find((r) => r.identity === who)?.attributes.deaf === "1",
          id.bob,
          WAIT,
        );
      }
      await page.bob.evaluate(() => window.media.setDeaf(false));
      await page.alice.waitForFunction(
        (who) => window.media.state().remotes.find((r) => r.identity === who)?.attributes.deaf === undefined,
        id.bob,
        WAIT,
      );
    });

    it("refuses bad tokens with their reason and lets nobody in on them", async () => {
      const key = loadMediaKey(pathJoin(tmpdir(), "vyntra-devservice-test-certs"));
      const url = service.dev.media.url;
      const grant = { room: "voice-3", identity: id.carol };
      const header = Buffer.from('{"alg":"none","typ":"JWT"}').toString("base64url");
      const signed = signRoomToken(key, grant, 600);
      const table: [string, string, RegExp][] = [
        ["unsigned", `${header}.${signed.split(".")[1]}.`, /HS256/],
        ["foreign key", signRoomToken({ id: key.id, secret: randomBytes(32) }, grant, 600), /signature/],
        ["expired", signRoomToken(key, grant, -10), /expired/],
        ["wrong room", signRoomToken(key, { room: "call-999", identity: id.carol }, 600), /not let into room call-999/],
      ];
      for (const [name, bad, error] of table) {
        const result = await page.carol.evaluate(([u, t]) => window.media.tryJoin(u, t), [url, bad]);
        assert.match(result, error, name);
      }
      assert.equal((await state("alice")).remotes.length, 2);
    });

    it("tells the others when someone leaves and when someone vanishes", async () => {
      await leave("carol");
      await Promise.all([events("alice", `left ${id.carol}`), events("bob", `left ${id.carol}`)]);
      await page.bob.context().browser()!.close();
      await events("alice", `left ${id.bob}`);
      assert.deepEqual((await state("alice")).remotes, []);
    });
  });
});
