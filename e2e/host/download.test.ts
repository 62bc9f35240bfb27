// The real host downloads a file from the dev service into a path, with the
// session token, progress on a channel and the development certificate.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:https";
import { randomBytes } from "node:crypto";
import { readFileSync, existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startDevService, type DevService } from "../../devservice/src/server";
import { launchHost, type HostProcess, type PageSession } from "./harness";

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
    host = await launchHost({ args: ["--hidden"] });
    page = await host.page();
  });
  after(async () => {
    await host?.stop();
    await service?.close();
  });

  async function download(url: string, path: string, withToken = token) {
    return page.evaluate<{ ok: boolean; value: unknown; progress: number[] }>(`(() => {
      const progress = [];
      const channel = window.__VYNTRA_IPC__.createChannel(n => progress.push(n));
      return window.__VYNTRA_IPC__.invoke("download_file", { url: ${JSON.stringify(url)}, token: ${JSON.stringify(withToken)},
          path: ${JSON.stringify(path)}, onProgress: channel })
        .then(v => ({ ok: true, value: v, progress }), e => ({ ok: false, value: e, progress }));
    })()`);
  }

  it("writes the exact bytes and reports progress up to the full size", async () => {
    const path = join(host.sandbox.home, "data.bin");
    const result = await download(fileUrl, path);
    assert.equal(result.ok, true, String(result.value));
    assert.ok(readFileSync(path).equals(content));
    assert.equal(result.progress.at(-1), content.length);
    assert.ok(!existsSync(`${path}.part`));
  });

  it("refuses other servers and keeps an existing file", async () => {
    const path = join(host.sandbox.home, "keep.txt");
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
});
