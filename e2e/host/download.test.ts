// The real host downloads a file from the dev service into a path, with the
// session token, progress on a channel and the development certificate.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { request, createServer, type Server } from "node:https";
import type { AddressInfo } from "node:net";
import { randomBytes } from "node:crypto";
import { readFileSync, existsSync, writeFileSync, symlinkSync, lstatSync, readdirSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { startDevService, type DevService } from "../../devservice/src/server";
import { ensureCertificates } from "../../devservice/src/cert";
import { launchHost, makeSandbox, pickInSaveDialog, repoRoot, type HostProcess, type PageSession } from "./harness";

function call(service: DevService, method: string, path: string, token: string | null, body?: Buffer | object) {
  const data = body === undefined ? undefined : Buffer.isBuffer(body) ? body : Buffer.from(JSON.stringify(body));
  return new Promise<{ status: number; json: unknown }>((resolve, reject) => {
    const req = request(
      `${service.url}${path}`,
      {
        method,
        ca: service.ca,
        headers: {
          ...(token ? { Authorization: `Bearer ${token}` } : {}),
          ...(data ? { "Content-Type": Buffer.isBuffer(body) ? "application/octet-stream" : "application/json" } : {}),
        },
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => {
          const text = Buffer.concat(chunks).toString("utf8");
          resolve({ status: res.statusCode ?? 0, json: text ? JSON.parse(text) : null });
        });
      },
    );
    req.on("error", reject);
    req.end(data);
  });
}

describe("file download by the host", () => {
  let service: DevService;
  let host: HostProcess;
  let page: PageSession;
  let token = "";
  let fileUrl = "";
  const content = randomBytes(3 * 1024 * 1024 + 17);

  before(async () => {
    service = await startDevService({ port: 0 });
    const login = await call(service, "POST", "/api/login", null, { nick: "alice", password: "demo", device: "host test" });
    token = (login.json as { token: string }).token;
    const chats = (await call(service, "GET", "/api/chats", token)).json as { id: number; kind: string }[];
    const saved = chats.find((c) => c.kind === "saved") ?? chats[0];
    const sent = await call(service, "POST", `/api/chats/${saved.id}/files?name=data.bin`, token, content);
    assert.equal(sent.status, 200, JSON.stringify(sent.json));
    const body = JSON.parse((sent.json as { body: string }).body) as { file: string };
    fileUrl = `https://localhost:${service.port}/api/files/${encodeURIComponent(body.file)}`;
    const sandbox = makeSandbox();
    mkdirSync(join(sandbox.home, "work"));
    host = await launchHost({ args: ["--hidden"], sandbox, cwd: join(sandbox.home, "work") });
    page = await host.page();
  });
  after(async () => {
    await host?.stop();
    await service?.close();
  });

  async function download(url: string, path: string, withToken = token) {
    return page.evaluate<{ ok: boolean; value: unknown; progress: number[]; times: number[] }>(`(() => {
      const progress = [], times = [];
      const channel = window.__VYNTRA_IPC__.createChannel(n => { progress.push(n); times.push(Date.now()); });
      return window.__VYNTRA_IPC__.invoke("download_file", { url: ${JSON.stringify(url)}, token: ${JSON.stringify(withToken)},
          path: ${JSON.stringify(path)}, onProgress: channel })
        .then(v => ({ ok: true, value: v, progress, times }), e => ({ ok: false, value: e, progress, times }));
    })()`);
  }

  it("writes the exact bytes and reports progress up to the full size", async () => {
    const path = join(host.sandbox.home, "data.bin");
    await pickInSaveDialog(host, page, path);
    const result = await download(fileUrl, path);
    assert.equal(result.ok, true, String(result.value));
    assert.ok(readFileSync(path).equals(content));
    assert.equal(result.progress.at(-1), content.length);
    assert.ok(!existsSync(`${path}.part`));
  });

  it("refuses other servers and keeps an existing file", async () => {
    const path = join(host.sandbox.home, "keep.txt");
    await pickInSaveDialog(host, page, path);
    writeFileSync(path, "mine");
    for (const url of ["http://localhost/x", "https://example.com/x", "https://localhost.evil.test/x"]) {
      const result = await download(url, path);
      assert.deepEqual([result.ok, result.value], [false, "not our server"], url);
    }
    const missing = await download(`https://localhost:${service.port}/api/files/nope`, path);
    assert.equal(missing.ok, false);
    assert.equal(readFileSync(path, "utf8"), "mine");
    assert.ok(!existsSync(`${path}.part`));
  });

  it("a link planted at the part path is not followed, on failure or success", async () => {
    const victim = join(host.sandbox.home, "victim.txt");
    writeFileSync(victim, "precious");
    const blocked = join(host.sandbox.home, "blocked");
    const path = join(host.sandbox.home, "linked.bin");
    await pickInSaveDialog(host, page, blocked);
    await pickInSaveDialog(host, page, path);
    mkdirSync(join(blocked, "inside"), { recursive: true }); // the final rename fails
    for (const [dest, ok] of [[blocked, false], [path, true]] as const) {
      symlinkSync(victim, `${dest}.part`);
      const result = await download(fileUrl, dest);
      assert.equal(result.ok, ok, String(result.value));
      assert.ok(readFileSync(victim, "utf8") === "precious", `${dest}: the link's target was written`);
      assert.throws(() => lstatSync(`${dest}.part`), dest);
    }
    assert.ok(readFileSync(path).equals(content));
  });

  it("refuses destinations the save dialog did not admit, and writes nothing", async () => {
    const folder = join(host.sandbox.home, "untouched");
    mkdirSync(folder);
    const admitted = join(folder, "chosen.bin");
    await pickInSaveDialog(host, page, admitted);
    // The host runs in <home>/work: these relative paths all name the admitted file.
    const cases: [string, RegExp][] = [
      [`${admitted}\u0000.evil`, /NUL/],
      ["../untouched/chosen.bin", /not an absolute path/],
      ["~/untouched/chosen.bin", /not an absolute path/],
      [join(folder, "other.bin"), /save dialog/],
      [join(host.sandbox.home, ".bashrc"), /save dialog/],
    ];
    for (const [path, text] of cases) {
      const result = await download(fileUrl, path);
      assert.equal(result.ok, false, JSON.stringify(path));
      assert.match(String(result.value), text, JSON.stringify(path));
    }
    assert.deepEqual(readdirSync(folder), []);
    assert.deepEqual(readdirSync(join(host.sandbox.home, "work")), []);
    assert.ok(!existsSync(join(host.sandbox.home, ".bashrc")));
  });

  it("the count that came before the server pauses reaches the page about 100 ms later", async () => {
    // A server of the test's own under the dev service's certificate sends 1 MiB at once, pauses and
    // then sends the last byte; the page and the server share the machine's clock.
    const burst = 1024 * 1024;
    const pauseMs = 1500;
    let burstSent = 0;
    const { key, cert } = await ensureCertificates(join(repoRoot, ".devservice"));
    const server: Server = createServer({ key, cert }, (_req, res) => {
      res.writeHead(200, { "Content-Length": String(burst + 1) });
      res.write(randomBytes(burst), () => {
        burstSent = Date.now();
        setTimeout(() => res.end(Buffer.from([1])), pauseMs);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const path = join(host.sandbox.home, "paused.bin");
      await pickInSaveDialog(host, page, path);
      const url = `https://localhost:${(server.address() as AddressInfo).port}/api/files/paused`;
      const result = await download(url, path);
      assert.equal(result.ok, true, String(result.value));
      assert.equal(result.progress.at(-1), burst + 1);
      const before = result.progress.indexOf(burst);
      assert.ok(before >= 0, `the count before the pause never came: ${JSON.stringify(result.progress)}`);
      const late = result.times[before] - burstSent;
      assert.ok(late < 250, `the count before the pause came ${late} ms after the burst`);
    } finally {
      server.close();
    }
  });
});

