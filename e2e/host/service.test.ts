// The page inside the host reaches the service host over TLS (a development
// build trusts the dev service's authority) and nothing the policy leaves out.
import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startDevService, type DevService } from "../../devservice/src/server";
import { buildSetting, launchHost, type HostProcess } from "./harness";

const serviceHost = buildSetting("VYNTRA_SERVICE_HOST");
const extraCa = buildSetting("VYNTRA_EXTRA_CA_FILE");
const runnable = serviceHost === "localhost:8443" && !!extraCa;

describe("the page and the service", { skip: runnable ? false : "needs a development build for localhost:8443" }, () => {
  let service: DevService;
  let host: HostProcess;
  before(async () => {
    service = await startDevService({ port: 8443 });
    host = await launchHost({ args: ["--hidden"] });
  });
  after(async () => {
    await host?.stop();
    await service?.close();
  });

  it("reaches the service host and no other address", async () => {
    const page = await host.page();
    const probe = (url: string) => page.evaluate(`fetch(${JSON.stringify(url)}).then(r => r.status, e => "refused")`);
    assert.equal(await probe("https://localhost:8443/api/users"), 401);
    assert.equal(await probe("https://127.0.0.1:8443/api/users"), "refused");
  });

  it("finds itself up to date on the feed the service publishes by default", async () => {
    const page = await host.page();
    assert.deepEqual(await page.invoke("plugin:updater|check", { timeout: 30000 }), { ok: true, value: null });
  });
});
