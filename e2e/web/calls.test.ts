import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import type { Browser, Page } from "playwright-core";
import { AppHarness } from "./app";
import { toneWav } from "./media-page/harness";

// Calls of the real client between users in separate Chromium processes, each with a fake
// microphone playing its own tone, through the dev service and its media room. What a page hears
// is measured on the remote audio its call plays (AnalyserNode on the attached elements' streams).

const TONES = { alice: 440, bob: 660, carol: 880 } as const;
type Nick = keyof typeof TONES;
const WAIT = { timeout: 20_000, polling: 200 };
// Steady tones are exactly what the neural suppressor takes out, so the tone checks run without it.
const NO_NOISE_STEP = JSON.stringify({ noise: "off", gain: false });

let h: AppHarness;
let dir: string;
const browsers = {} as Record<Nick, Browser>;

before(async () => {
  h = await AppHarness.start();
  dir = mkdtempSync(join(tmpdir(), "vyntra-calls-"));
  for (const nick of Object.keys(TONES) as Nick[]) {
    const wav = join(dir, `${nick}.wav`);
    writeFileSync(wav, toneWav(TONES[nick], 30));
    browsers[nick] = await h.launchBrowser([
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-audio-capture=${wav}`,
      "--allow-loopback-in-peer-connection",
      "--autoplay-policy=no-user-gesture-required",
    ]);
  }
});
after(async () => {
  await h?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});
beforeEach(async () => {
  await h.reset();
});

async function signedIn(nick: Nick, filters = NO_NOISE_STEP): Promise<Page> {
  const page = await h.signedInPage(nick, { browser: browsers[nick], storage: { "vyntra.mic.filters": filters } });
  await page.evaluate(TAP_PLAYBACK);
  return page;
}

async function openChat(page: Page, title: string): Promise<void> {
  const title$ = page.locator(".chat-title", { hasText: new RegExp(`^#?${title}$`) });
  await page.locator(".chat-item").filter({ has: title$ }).first().click();
  await page.locator(".chat-header, .chat").first().waitFor();
}

/**
 * Taps what the call really plays: the room client mixes remote audio in an audio context, each
 * track through its own gain node (the volume, 0 while deafened) into the speakers. Every gain node
 * fed by a media stream that connects to a destination gets an analyser beside the destination.
 * Given as text: the test runner's transform would name the functions for a helper the page lacks.
 */
const TAP_PLAYBACK = `(() => {
  const w = window;
  if (w.__played) return;
  w.__played = [];
  const fed = new WeakSet();
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (this instanceof MediaStreamAudioSourceNode && target instanceof GainNode) fed.add(target);
    if (this instanceof GainNode && fed.has(this) && target instanceof AudioDestinationNode) {
      const analyser = this.context.createAnalyser();
      analyser.fftSize = 8192;
      connect.call(this, analyser);
      w.__played.push(analyser);
    }
    return result;
  };
})()`;

/**
 * Waits until the page plays `hz` loudly, or (with `silent`) until nothing it plays carries it.
 * "played" listens after the call's volume, in a running context; "elements" listens to the
 * streams of the page's audio elements (the sound check plays through one).
 */
async function hears(page: Page, hz: number, silent = false, from: "played" | "elements" = "played"): Promise<void> {
  await page.waitForFunction(
    ([hz, silent, from]) => {
      interface Probe {
        ctx: AudioContext;
        taps: Map<MediaStream, AnalyserNode>;
      }
      const w = window as unknown as { __probe?: Probe; __played?: AnalyserNode[] };
      const analysers: AnalyserNode[] = [];
      if (from === "played") {
        analysers.push(...(w.__played ?? []).filter((a) => a.context.state === "running"));
      } else {
        const probe = (w.__probe ??= { ctx: new AudioContext(), taps: new Map() });
        for (const element of Array.from(document.querySelectorAll("audio"))) {
          const stream = element.srcObject;
          if (!(stream instanceof MediaStream) || stream.getAudioTracks().length === 0) continue;
          let analyser = probe.taps.get(stream);
          if (!analyser) {
            analyser = probe.ctx.createAnalyser();
            analyser.fftSize = 8192;
            probe.ctx.createMediaStreamSource(stream).connect(analyser);
            probe.taps.set(stream, analyser);
          }
          analysers.push(analyser);
        }
      }
      // Loud at the tone: the strongest bin lies within 15 Hz of it and above -70 dB.
      let loud = false;
      for (const analyser of analysers) {
        const bins = new Float32Array(analyser.frequencyBinCount);
        analyser.getFloatFrequencyData(bins);
        let best = 1;
        for (let i = 2; i < bins.length; i++) if (bins[i] > bins[best]) best = i;
        const peak = (best * analyser.context.sampleRate) / analyser.fftSize;
        if (bins[best] > -70 && Math.abs(peak - hz) < 15) loud = true;
      }
      return silent ? !loud : loud;
    },
    [hz, silent, from] as const,
    WAIT,
  );
}

const callbar = (page: Page) => page.locator(".callbar");

/** Screenshots of the page in the light and the dark theme, as `<name>-light` and `<name>-dark`. */
async function shots(page: Page, name: string): Promise<void> {
  const before = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  for (const theme of ["light", "dark"] as const) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await h.screenshot(page, `${name}-${theme}`);
  }
  await page.evaluate((t) => {
    if (t === null) document.documentElement.removeAttribute("data-theme");
    else document.documentElement.setAttribute("data-theme", t);
  }, before);
}

async function placeCall(caller: Page, callee: Page, calleeTitle: string, callerName: string): Promise<void> {
  await openChat(caller, calleeTitle);
  await caller.getByTitle("Позвонить").click();
  await callbar(caller).locator(".callbar-status", { hasText: "Вызываем…" }).waitFor();
  await callee.locator(".incoming .incoming-name", { hasText: callerName }).waitFor(WAIT);
}

async function callRecord(page: Page, text: string): Promise<void> {
  await page.locator(".call-msg", { hasText: text }).waitFor(WAIT);
}

describe("direct calls", () => {
  it("rings, is accepted, shows the call bar on both sides, carries both tones, and shows mute and deafen", async () => {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await placeCall(alice, bob, "Боб", "Алиса");
    assert.equal(await bob.locator(".incoming .muted").textContent(), "звонит тебе");
    await shots(bob, "call-incoming");
    await bob.getByTitle("Принять").click();
    await bob.locator(".incoming").waitFor({ state: "detached" });
    for (const page of [alice, bob]) {
      await callbar(page).and(page.locator(".active")).waitFor(WAIT);
      await callbar(page)
        .locator(".callbar-status", { hasText: /^\d+:\d\d$/ })
        .waitFor(WAIT);
    }
    assert.equal(await callbar(alice).locator(".callbar-name").textContent(), "Боб");
    // Bob has no chat open; the bar's title opens the call's chat.
    await callbar(bob).locator(".callbar-title").click();
    await bob.locator(".chat-head-title", { hasText: "Алиса" }).waitFor(WAIT);
    await Promise.all([hears(alice, TONES.bob), hears(bob, TONES.alice)]);
    // Both tones are loud: both avatars carry the speaking mark, the own one too.
    const bobSpeaker = callbar(alice).locator(".speaker:not([disabled])");
    await alice.waitForFunction(
      () => document.querySelectorAll(".callbar .speaker.speaking").length === 2,
      undefined,
      WAIT,
    );
    await shots(alice, "call-bar");
    await bobSpeaker.click();
    await alice.locator(".volume-pop .volume-head", { hasText: "Боб100%" }).waitFor();
    await shots(alice, "call-volume");
    // Bob at 0 % is silent on Alice's side only; "Как было" brings him back.
    await alice.locator(".volume-pop input[type=range]").fill("0");
    await alice.locator(".volume-pop .volume-head", { hasText: "Боб0%" }).waitFor();
    await Promise.all([hears(alice, TONES.bob, true), hears(bob, TONES.alice)]);
    await alice.getByText("Как было (100%)").click();
    await hears(alice, TONES.bob);
    // Back at exactly 100 % nothing is stored for him.
    assert.deepEqual(
      await alice.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("vyntra.volume."))),
      [],
    );
    await alice.keyboard.press("Escape");
    await alice.locator(".volume-pop").waitFor({ state: "detached" });

    const bobMark = callbar(alice).locator(".speaker .muted-mark");
    await bob.getByTitle("Выключить микрофон (Ctrl+D)").click();
    await callbar(alice).locator('.speaker .muted-mark[title="Микрофон выключен"]').waitFor(WAIT);
    await hears(alice, TONES.bob, true);
    await alice.waitForFunction(
      () => document.querySelector(".callbar .speaker:not([disabled])")?.classList.contains("speaking") === false,
      undefined,
      WAIT,
    );
    await bob.keyboard.press("Control+D");
    await bobMark.waitFor({ state: "detached", ...WAIT });
    await hears(alice, TONES.bob);

    // Deafening with the microphone on turns it off too, and undeafening turns it back on.
    await bob.keyboard.press("Control+Shift+D");
    await callbar(alice).locator('.speaker .muted-mark[title="Звук выключен"]').waitFor(WAIT);
    assert.equal(await bob.getByTitle("Включить звук (Ctrl+Shift+D)").getAttribute("class"), "round off");
    assert.equal(await bob.getByTitle("Включить микрофон (Ctrl+D)").getAttribute("class"), "round off");
    await Promise.all([hears(alice, TONES.bob, true), hears(bob, TONES.alice, true)]);
    await shots(bob, "call-bar-deaf");

    await bob.keyboard.press("Control+Shift+D");
    await bobMark.waitFor({ state: "detached", ...WAIT });
    await bob.getByTitle("Выключить микрофон (Ctrl+D)").waitFor();
    await Promise.all([hears(alice, TONES.bob), hears(bob, TONES.alice)]);

    await alice.getByTitle("Завершить").click();
    await Promise.all([
      callbar(alice).waitFor({ state: "detached" }),
      callbar(bob).waitFor({ state: "detached", ...WAIT }),
    ]);
    await callRecord(alice, "Исходящий звонок");
    await openChat(bob, "Алиса");
    await callRecord(bob, "Входящий звонок");
  });

  it("a declined call leaves its record on both sides", async () => {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await openChat(bob, "Алиса");
    await placeCall(alice, bob, "Боб", "Алиса");
    await bob.getByTitle("Отклонить").click();
    await bob.locator(".incoming").waitFor({ state: "detached" });
    await callbar(alice).waitFor({ state: "detached", ...WAIT });
    await callRecord(alice, "Звонок отклонён");
    await callRecord(bob, "Отклонённый звонок");
  });

  it("a call the caller gives up on shows as missed to the callee", async () => {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await openChat(bob, "Алиса");
    await placeCall(alice, bob, "Боб", "Алиса");
    await alice.getByTitle("Завершить").click();
    await bob.locator(".incoming").waitFor({ state: "detached", ...WAIT });
    await callRecord(alice, "Звонок отменён");
    await callRecord(bob, "Пропущенный звонок");
  });

  it("with the noise step on, the other side gets the processed microphone: the steady tone is taken out", async () => {
    const [alice, bob] = await Promise.all([
      signedIn("alice", JSON.stringify({ noise: "dfn", gain: false })),
      signedIn("bob"),
    ]);
    const warnings: string[] = [];
    alice.on("console", (m) => {
      if (m.type() === "warning") warnings.push(m.text());
    });
    await placeCall(alice, bob, "Боб", "Алиса");
    await bob.getByTitle("Принять").click();
    await callbar(bob).and(bob.locator(".active")).waitFor(WAIT);
    await hears(alice, TONES.bob);
    // Bob's page plays a stream from Alice, but her tone does not come through it.
    await bob.waitForFunction(
      () => Array.from(document.querySelectorAll("audio")).some((a) => a.srcObject instanceof MediaStream),
      undefined,
      WAIT,
    );
    await bob.waitForTimeout(2_000);
    await hears(bob, TONES.alice, true, "elements");
    assert.deepEqual(
      warnings.filter((w) => w.includes("noise filter")),
      [],
    );
    await alice.getByTitle("Завершить").click();
  });
});

describe("a vanished peer and a lost connection", () => {
  // The grace period of the client and the service for a party out of a direct call's room.
  const GRACE_MS = 10_000;

  async function answeredCall(): Promise<[Page, Page]> {
    const [alice, bob] = await Promise.all([signedIn("alice"), signedIn("bob")]);
    await placeCall(alice, bob, "Боб", "Алиса");
    await bob.getByTitle("Принять").click();
    for (const page of [alice, bob]) await callbar(page).and(page.locator(".active")).waitFor(WAIT);
    await Promise.all([hears(alice, TONES.bob), hears(bob, TONES.alice)]);
    return [alice, bob];
  }

  async function activeCall(nick: Nick): Promise<unknown> {
    const reply = await h.service.call<{ direct: unknown }>("GET", "/api/calls", { token: await h.token(nick) });
    return reply.json.direct;
  }

  it("the caller's program gone: the call ends on the callee's side and at the service, with the hang-up's record", async () => {
    const [alice, bob] = await answeredCall();
    // The renderer dies at once, as a killed program does: no page handler runs on the way out.
    const cdp = await alice.context().newCDPSession(alice);
    void cdp.send("Page.crash").catch(() => {});
    const gone = Date.now();
    await callbar(bob).waitFor({ state: "detached", timeout: GRACE_MS + 2_000 });
    assert.ok(Date.now() - gone <= GRACE_MS + 2_000);
    assert.equal(await activeCall("bob"), null);
    await openChat(bob, "Алиса");
    await callRecord(bob, "Входящий звонок");
  });

  it("after a network outage the client rejoins the room at once and the call goes on", async () => {
    const [alice, bob] = await answeredCall();
    const me = await h.service.call<{ id: number }>("GET", "/api/me", { token: await h.token("alice") });
    // Shorter than the grace period, which starts as soon as the room loses Alice.
    const OUTAGE_MS = 7_000;
    h.service.dev.cutOffMedia(String(me.json.id), OUTAGE_MS);
    const back = Date.now() + OUTAGE_MS;
    const status = callbar(alice).locator(".callbar-status");
    await status.filter({ hasText: "Связь прервалась, переподключаемся…" }).waitFor(WAIT);
    await h.screenshot(alice, "call-reconnecting");
    await status.filter({ hasText: /^\d+:\d\d$/ }).waitFor({ timeout: back - Date.now() + 3_000 });
    assert.ok(Date.now() - back <= 3_000, `back in the call ${Date.now() - back} ms after the network`);
    await Promise.all([hears(alice, TONES.bob), hears(bob, TONES.alice)]);
    await bob.waitForTimeout(GRACE_MS - OUTAGE_MS + 1_000);
    await callbar(bob).and(bob.locator(".active")).waitFor();
    assert.notEqual(await activeCall("alice"), null);
    await alice.getByTitle("Завершить").click();
  });
});

describe("voice rooms", () => {
  it("three users join and leave, and every panel follows", async () => {
    const pages = {} as Record<Nick, Page>;
    for (const nick of ["alice", "bob", "carol"] as const) {
      pages[nick] = await signedIn(nick);
      await openChat(pages[nick], "Команда");
    }
    const members = (page: Page) => page.locator(".voice-panel .voice-person");
    const panelHas = async (count: number) => {
      for (const page of Object.values(pages))
        await page.waitForFunction(
          (n) => document.querySelectorAll(".voice-panel .voice-person").length === n,
          count,
          WAIT,
        );
    };
    assert.equal(await pages.alice.locator(".voice-panel .muted.small").textContent(), "никого нет");

    for (const [i, nick] of (["alice", "bob", "carol"] as const).entries()) {
      await pages[nick].locator(".voice-panel").getByText("Войти").click();
      await callbar(pages[nick]).and(pages[nick].locator(".active")).waitFor(WAIT);
      await panelHas(i + 1);
    }
    assert.match((await pages.alice.locator(".voice-panel").getAttribute("class")) ?? "", /live/);
    assert.equal(await callbar(pages.carol).locator(".callbar-name").textContent(), "🔊 Команда");
    await Promise.all([
      hears(pages.carol, TONES.alice),
      hears(pages.carol, TONES.bob),
      hears(pages.alice, TONES.carol),
    ]);
    await shots(pages.carol, "voice-room");
    assert.equal(await members(pages.bob).count(), 3);

    await pages.bob.locator(".voice-panel").getByText("Выйти").click();
    await callbar(pages.bob).waitFor({ state: "detached" });
    await panelHas(2);
    await pages.alice.locator(".callbar .speaker").nth(1).waitFor(WAIT);
    await pages.alice.waitForFunction(
      () => document.querySelectorAll(".callbar .speaker").length === 2,
      undefined,
      WAIT,
    );
    assert.equal(await pages.bob.locator(".voice-panel").getByText("Войти").isEnabled(), true);
    // From outside the room: the members' avatars without marks.
    assert.equal(await pages.bob.locator(".voice-panel .quality-mark, .voice-panel .muted-mark").count(), 0);
    assert.equal(await pages.alice.locator(".voice-panel .quality-mark").count(), 2);
    await shots(pages.bob, "voice-room-outside");
  });
});

describe("room joins in the console", () => {
  it("a join goes straight through: no line names the token, none tells of a failed signalling path", async () => {
    const lines: string[] = [];
    const pages = [] as Page[];
    for (const nick of ["alice", "bob"] as const) {
      const page = await signedIn(nick);
      page.on("console", (m) => lines.push(`${nick} ${m.type()}: ${m.text()} (${m.location().url})`));
      await openChat(page, "Команда");
      pages.push(page);
    }
    for (const page of pages) {
      await page.locator(".voice-panel").getByText("Войти").click();
      await callbar(page).and(page.locator(".active")).waitFor(WAIT);
    }
    await Promise.all([hears(pages[0], TONES.bob), hears(pages[1], TONES.alice)]);
    assert.deepEqual(
      lines.filter((line) => /access_token|rtc|signal|websocket/i.test(line)),
      [],
    );
  });
});

describe("sound check and echo test", () => {
  it("the live check plays the microphone back with a level; the server recording is WebM carrying the tone", async () => {
    const page = await h.fixturePage("sound-check", "alice", {
      browser: browsers.alice,
      storage: { "vyntra.mic.filters": NO_NOISE_STEP },
    });
    await page.getByText("Включить").click();
    await page.getByText("Остановить").waitFor();
    await page.waitForFunction(
      () => {
        const bar = document.querySelector<HTMLElement>(".meter > div");
        return bar !== null && parseFloat(bar.style.width) > 20;
      },
      undefined,
      WAIT,
    );
    await hears(page, TONES.alice, false, "elements");
    // What the meter hears is what the user hears: the hidden element plays the same stream.
    await page.waitForFunction(
      () => {
        const player = document.querySelector<HTMLAudioElement>(".sound-check > audio");
        return player !== null && player.srcObject instanceof MediaStream && !player.paused;
      },
      undefined,
      WAIT,
    );

    const record = page.locator(".sound-check .primary.small");
    await record.click();
    // The live check stops for the recording.
    await page.getByText("Включить").waitFor();
    assert.equal(await page.getByText("Включить").isDisabled(), true);
    await page.getByText("Говори… (5 с)").waitFor(WAIT);
    await page.locator(".recording audio").waitFor({ timeout: 30_000 });
    assert.equal(await page.locator(".recording .set-desc").textContent(), "без шумоподавления");
    assert.equal(await record.textContent(), "Записать");

    const result = await page.evaluate(async (hz) => {
      const url = document.querySelector<HTMLAudioElement>(".recording audio")!.src;
      const bytes = await (await fetch(url)).arrayBuffer();
      const head = Array.from(new Uint8Array(bytes, 0, 4));
      const audio = await new AudioContext().decodeAudioData(bytes.slice(0));
      const data = audio.getChannelData(0);
      // Power at the tone and off it over the recording's middle second (Goertzel). No named
      // functions in here: the test runner's transform would wrap them in a helper the page lacks.
      const start = Math.floor(audio.length / 2);
      const n = Math.min(audio.sampleRate, audio.length - start);
      const [tone, off] = [hz, hz * 1.37].map((f) => {
        const k = 2 * Math.cos((2 * Math.PI * f) / audio.sampleRate);
        let s1 = 0;
        let s2 = 0;
        for (let i = 0; i < n; i++) {
          const s0 = data[start + i] + k * s1 - s2;
          s2 = s1;
          s1 = s0;
        }
        return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
      });
      return { head, seconds: audio.duration, tone, off, type: (await (await fetch(url)).blob()).type };
    }, TONES.alice);
    assert.deepEqual(result.head, [0x1a, 0x45, 0xdf, 0xa3], "a WebM (EBML) file");
    assert.equal(result.type, "audio/webm");
    assert.ok(result.seconds > 3, `recording of ${result.seconds} s`);
    assert.ok(result.tone > 100 * result.off, `tone ${result.tone} vs off-tone ${result.off}`);
  });
});
