// What the host's pages may and may not do: they stay on our origin, load
// their own files with fetch (WebAssembly, audio worklets), play sound without
// a gesture, get the microphone only on our origin, and a window that starts
// hidden lays its page out at its own size.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer, type Server } from "node:http";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchHost, makeSandbox, waitFor, sleep, type HostProcess, type PageSession } from "./harness";

describe("pages of the host", () => {
  let host: HostProcess;
  let page: PageSession;
  let foreign: Server;
  let foreignUrl = "";
  let foreignHits = 0;
  let opened: () => string[];

  before(async () => {
    foreign = createServer((_, res) => {
      foreignHits++;
      res.setHeader("Content-Type", "text/html");
      res.end("<!doctype html><title>elsewhere</title><p>elsewhere</p>");
    });
    await new Promise<void>((r) => foreign.listen(0, "127.0.0.1", () => r()));
    const addr = foreign.address();
    foreignUrl = `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}/`;
    // A stand-in for the desktop's opener that records what it was asked to open.
    const sandbox = makeSandbox();
    const bin = join(sandbox.home, "bin");
    const log = join(sandbox.home, "opened.log");
    mkdirSync(bin);
    writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${log}'\n`, { mode: 0o755 });
    opened = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
    host = await launchHost({
      args: ["--hidden"],
      sandbox,
      env: { QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream", PATH: `${bin}:${process.env.PATH ?? ""}` },
    });
    page = await host.page();
  });
  after(async () => {
    await host?.stop();
    foreign?.close();
  });

  it("a window that starts hidden lays its page out at its configured size", async () => {
    assert.deepEqual(await page.evaluate("[window.innerWidth, window.innerHeight]"), [1100, 720]);
  });
  it("sound plays in the hidden window without a user gesture", async () => {
    const state = await page.evaluate(`new Promise(resolve => {
      const context = new AudioContext();
      const done = () => { resolve(context.state); context.close(); };
      if (context.state === "running") done();
      context.onstatechange = () => context.state === "running" && done();
      setTimeout(done, 3000);
    })`);
    assert.equal(state, "running");
    const played = await page.evaluate(`(() => {
      const audio = new Audio("/__test__/probe.wav");
      return audio.play().then(() => { audio.pause(); return "playing"; }, e => e.name);
    })()`);
    assert.equal(played, "playing");
  });

  it("fetch of our own WebAssembly and an audio worklet of our own origin work", async () => {
    const result = await page.evaluate<Record<string, unknown>>(`(async () => {
      const response = await fetch("/__test__/probe.wasm");
      const type = response.headers.get("content-type");
      const module = await WebAssembly.compileStreaming(fetch("vyntra://localhost/__test__/probe.wasm"));
      const context = new AudioContext();
      await context.audioWorklet.addModule("/__test__/probe-worklet.js");
      const node = new AudioWorkletNode(context, "probe-processor");
      const state = await Promise.race([
        new Promise(r => { if (context.state === "running") r(context.state); context.onstatechange = () => r(context.state); }),
        new Promise(r => setTimeout(() => r(context.state), 3000)),
      ]);
      node.disconnect();
      await context.close();
      return { ok: response.ok, status: response.status, type, module: module instanceof WebAssembly.Module, state };
    })()`);
    assert.deepEqual(result, { ok: true, status: 200, type: "application/wasm", module: true, state: "running" });
    // Other origins still go through the web view's own fetch.
    const other = await page.evaluate<string>(
      `fetch(${JSON.stringify(foreignUrl)}).then(() => "loaded", e => e.name)`,
    );
    assert.equal(other, "TypeError");
  });
  it("the microphone is ours only: a foreign frame is refused it", async () => {
    const own = await page.evaluate(
      `navigator.mediaDevices.getUserMedia({audio: true}).then(s => { s.getTracks().forEach(t => t.stop()); return "granted"; }, e => e.name)`,
    );
    assert.equal(own, "granted");
    // A frame of another origin, let in past the page's policy for the test.
    await page.send("Page.setBypassCSP", { enabled: true });
    await page.evaluate("location.reload(); 0");
    await sleep(1500);
    page = await host.page();
    await page.send("Page.setBypassCSP", { enabled: true });
    await page.evaluate(`new Promise((resolve, reject) => {
      const frame = document.createElement("iframe");
      frame.allow = "microphone";
      frame.src = ${JSON.stringify(foreignUrl)};
      frame.onload = resolve;
      frame.onerror = reject;
      document.body.appendChild(frame);
    })`);
    const frame = await waitFor("the foreign frame", async () => {
      const tree = (await page.send("Page.getFrameTree")) as { frameTree: { childFrames?: { frame: { id: string; url: string } }[] } };
      return tree.frameTree.childFrames?.find((c) => c.frame.url.startsWith(foreignUrl))?.frame;
    });
    const world = (await page.send("Page.createIsolatedWorld", { frameId: frame.id, worldName: "probe" })) as { executionContextId: number };
    const answer = (await page.send("Runtime.evaluate", {
      contextId: world.executionContextId,
      expression: `navigator.mediaDevices.getUserMedia({audio: true}).then(s => { s.getTracks().forEach(t => t.stop()); return "granted"; }, e => e.name)`,
      awaitPromise: true,
      returnByValue: true,
    })) as { result: { value: string } };
    assert.equal(answer.result.value, "NotAllowedError");
  });
  it("the main window is not navigated to another origin", async () => {
    foreignHits = 0;
    for (const how of [`location.href = ${JSON.stringify(foreignUrl)}`, `location.replace(${JSON.stringify(foreignUrl)})`]) {
      await page.evaluate(`${how}; 0`);
      await sleep(1000);
      const urls = (await host.targets()).map((t) => t.url);
      assert.ok(!urls.some((u) => u.startsWith(foreignUrl)), `${how}: ${urls.join(", ")}`);
      assert.equal(await page.evaluate("location.href"), "vyntra://localhost/index.html");
      assert.equal(await page.evaluate("window.__VYNTRA_IPC__.isDesktop"), true);
    }
    assert.equal(foreignHits, 0);
    // A link the user follows to elsewhere opens in the system browser instead, through the opener.
    const link = `${foreignUrl}followed`;
    await page.evaluate(`(() => { const a = document.createElement("a"); a.href = ${JSON.stringify(link)}; document.body.append(a); a.click(); a.remove(); return 0; })()`);
    await waitFor("the followed link to be opened", () => opened().includes(link));
    await sleep(500);
    assert.equal(foreignHits, 0);
    assert.equal(await page.evaluate("location.href"), "vyntra://localhost/index.html");
    assert.deepEqual(opened(), [link], "only the followed link, not the script's navigations");
    // Our own pages still load.
    await page.evaluate("location.href = 'vyntra://localhost/index.html?again=1'; 0");
    page = await host.page((u) => u.includes("again=1"));
  });
});
