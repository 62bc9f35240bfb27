// The web view's proxy script, end to end: the desktop proxy settings (GSettings,
// key-file backend in the test user's config folder) are read by the real host,
// and the real web view sends pages through a recording proxy or direct.
import { after, afterEach, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo, Socket } from "node:net";
import { dirname, join } from "node:path";
import { defaultExe, launchHost, makeSandbox, waitFor, type HostProcess, type PageSession, type Sandbox } from "./harness";

/** The build's service domain: from the environment, else from the build's CMake cache. */
function serviceDomain(): string {
  if (process.env.VYNTRA_SERVICE_DOMAIN) return process.env.VYNTRA_SERVICE_DOMAIN;
  const cache = join(dirname(dirname(defaultExe)), "CMakeCache.txt");
  if (existsSync(cache)) {
    const line = /^VYNTRA_SERVICE_DOMAIN:STRING=(.*)$/m.exec(readFileSync(cache, "utf8"));
    if (line?.[1]) return line[1].trim();
  }
  return "localhost";
}

interface Recorder {
  server: Server;
  port: number;
  seen: string[];
}

async function listen(handle: (req: IncomingMessage, res: ServerResponse, seen: string[]) => void): Promise<Recorder> {
  const seen: string[] = [];
  const server = createServer((req, res) => handle(req, res, seen));
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  return { server, port: (server.address() as AddressInfo).port, seen };
}

function page(res: ServerResponse, text: string): void {
  res.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
  res.end(`<!doctype html><title>t</title><p id="t">${text}</p>`);
}

/** A forward proxy that answers every request itself and records its absolute address. */
function startProxy(): Promise<Recorder> {
  return listen((req, res, seen) => {
    seen.push(req.url ?? "");
    page(res, `proxy ${req.url}`);
  }).then((recorder) => {
    recorder.server.on("connect", (req: IncomingMessage, socket: Socket) => {
      recorder.seen.push(`CONNECT ${req.url}`);
      socket.end("HTTP/1.1 502 Bad Gateway\r\n\r\n");
    });
    return recorder;
  });
}

/** The stand-in service host: records the host and path of every direct request. */
function startService(): Promise<Recorder> {
  return listen((req, res, seen) => {
    seen.push(`${req.headers.host}${req.url}`);
    page(res, `direct ${req.headers.host}${req.url}`);
  });
}

function gsettings(sandbox: Sandbox, ...args: string[]): void {
  execFileSync("gsettings", ["set", ...args], {
    env: { ...process.env, ...sandbox.env, GSETTINGS_BACKEND: "keyfile" },
    stdio: ["ignore", "ignore", "inherit"],
  });
}

function manualProxy(proxyPort: number): Sandbox {
  const sandbox = makeSandbox();
  gsettings(sandbox, "org.gnome.system.proxy", "mode", "manual");
  gsettings(sandbox, "org.gnome.system.proxy.http", "host", "127.0.0.1");
  gsettings(sandbox, "org.gnome.system.proxy.http", "port", String(proxyPort));
  gsettings(sandbox, "org.gnome.system.proxy", "ignore-hosts", "['<local>', 'bypass.test', 'bad host']");
  return sandbox;
}

/**
 * Loads the address through the page's own network stack (the window may not navigate away from
 * our pages, so the test asks the web view to fetch it for the page's frame) and gives the text it
 * shows, or the network error.
 */
async function visit(session: PageSession, url: string): Promise<{ text?: string; error?: string }> {
  const tree = (await session.send("Page.getFrameTree", {})) as { frameTree: { frame: { id: string } } };
  const { resource } = (await session.send("Network.loadNetworkResource", {
    frameId: tree.frameTree.frame.id,
    url,
    options: { disableCache: true, includeCredentials: false },
  })) as { resource: { success: boolean; netErrorName?: string; httpStatusCode?: number; stream?: string } };
  if (!resource.success || !resource.stream) return { error: resource.netErrorName ?? `status ${resource.httpStatusCode}` };
  let body = "";
  for (;;) {
    const chunk = (await session.send("IO.read", { handle: resource.stream })) as { data: string; base64Encoded?: boolean; eof: boolean };
    body += chunk.base64Encoded ? Buffer.from(chunk.data, "base64").toString("utf8") : chunk.data;
    if (chunk.eof) break;
  }
  await session.send("IO.close", { handle: resource.stream });
  const text = /<p id="t">([^<]*)<\/p>/.exec(body)?.[1];
  return text === undefined ? { error: `unexpected page: ${body.slice(0, 200)}` } : { text };
}

describe("web view proxy script", () => {
  const domain = serviceDomain();
  let proxy: Recorder;
  let service: Recorder;
  let host: HostProcess | undefined;

  // Names outside loopback reach the stand-in service through the resolver rules
  // (Qt WebEngine reads quoted words from this variable; it ignores the program's
  // own arguments once the variable is set).
  const chromiumFlags = () =>
    `--host-resolver-rules="MAP bypass.test 127.0.0.1,MAP *.${domain} 127.0.0.1,MAP ${domain} 127.0.0.1"`;

  async function start(sandbox: Sandbox, env: Record<string, string> = {}): Promise<PageSession> {
    const launched = await launchHost({
      sandbox,
      env: { GSETTINGS_BACKEND: "keyfile", QTWEBENGINE_CHROMIUM_FLAGS: chromiumFlags(), ...env },
    });
    host = launched;
    await waitFor("the debugging endpoint", async () => (await launched.targets()).length > 0, 30000).catch((error) => {
      throw new Error(`${String(error)}\n${launched.stderr}`);
    });
    return launched.page(() => true);
  }

  before(async () => {
    proxy = await startProxy();
    service = await startService();
  });

  afterEach(async () => {
    await host?.stop();
    host = undefined;
  });

  after(() => {
    proxy.server.close();
    service.server.close();
  });

  it("sends other hosts through the manual proxy and the service domain and bypass list direct", async () => {
    const session = await start(manualProxy(proxy.port));

    const outside = `http://outside.test/page?n=1`;
    assert.deepEqual(await visit(session, outside), { text: `proxy ${outside}` });
    assert.ok(proxy.seen.includes(outside), `the proxy saw ${JSON.stringify(proxy.seen)}`);

    const direct = [
      `${domain}:${service.port}/root`,
      `api.${domain}:${service.port}/sub`,
      `bypass.test:${service.port}/bypass`,
    ];
    for (const target of direct) {
      assert.deepEqual(await visit(session, `http://${target}`), { text: `direct ${target}` });
      assert.ok(service.seen.includes(target), `the service saw ${JSON.stringify(service.seen)}`);
    }
    const leaked = proxy.seen.filter((url) => direct.some((target) => url.includes(target.split(":")[0])));
    assert.deepEqual(leaked, []);
  });

  it("leaves a present variable alone, even an empty one", async () => {
    const before = proxy.seen.length;
    const session = await start(manualProxy(proxy.port), { WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: "" });
    const outside = await visit(session, "http://outside.test/page?n=2");
    assert.ok(outside.error, `expected a failed load, got ${JSON.stringify(outside)}`);
    assert.deepEqual(proxy.seen.slice(before), []);
  });

  it("goes direct when the desktop proxy is not manual", async () => {
    const before = proxy.seen.length;
    const sandbox = manualProxy(proxy.port);
    gsettings(sandbox, "org.gnome.system.proxy", "mode", "none");
    const session = await start(sandbox);
    assert.ok((await visit(session, "http://outside.test/page?n=3")).error);
    const target = `bypass.test:${service.port}/none`;
    assert.deepEqual(await visit(session, `http://${target}`), { text: `direct ${target}` });
    assert.deepEqual(proxy.seen.slice(before), []);
  });
});
