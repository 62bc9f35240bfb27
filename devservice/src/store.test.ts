// @vitest-environment node
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { TestService, type ChatJson, type MessageJson, type UserJson } from "../test/harness";
import { REPO_ROOT } from "./server";

const started: TestService[] = [];
afterEach(async () => {
  for (const t of started.splice(0)) await t.close();
});

async function start(stateDir: string, log?: (line: string) => void): Promise<TestService> {
  const t = await TestService.start({ stateDir, log });
  started.push(t);
  return t;
}

async function stop(t: TestService): Promise<void> {
  started.splice(started.indexOf(t), 1);
  await t.close();
}

const directChat = (chats: ChatJson[]) => chats.find((c) => c.kind === "direct" && c.members.includes(2))!;

describe("the kept state", () => {
  it("brings back sessions, chats, messages, reactions and files after a restart", async () => {
    const dir = mkdtempSync(join(tmpdir(), "vyntra-state-"));
    const first = await start(dir);
    const alice = await first.login("alice");
    const chats = (await first.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json;
    const group = await first.call<ChatJson>("POST", "/api/chats/group", {
      token: alice,
      body: { title: "Новая", member_ids: [2] },
    });
    const said = await first.say(alice, directChat(chats).id, "до перезапуска");
    await first.call("POST", `/api/messages/${said.id}/reactions`, { token: alice, body: { emoji: "👍", on: true } });
    const sent = await first.call<MessageJson>("POST", `/api/chats/${group.json.id}/files?name=notes.txt`, {
      token: alice,
      raw: "содержимое файла",
    });
    const fileId = (JSON.parse(sent.json.body) as { file: string }).file;
    await stop(first);

    const second = await start(dir);
    expect((await second.call<UserJson>("GET", "/api/me", { token: alice })).json.nick).toBe("alice");
    const after = (await second.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json;
    expect(after.map((c) => c.title)).toContain("Новая");
    const messages = (
      await second.call<MessageJson[]>("GET", `/api/chats/${directChat(after).id}/messages`, { token: alice })
    ).json;
    expect(messages.find((m) => m.id === said.id)).toMatchObject({
      id: said.id,
      body: "до перезапуска",
      reactions: { "👍": [1] },
    });
    const file = await second.call("GET", `/api/files/${fileId}`, { token: alice });
    expect([file.status, file.raw.toString()]).toEqual([200, "содержимое файла"]);
    // New records go on from the kept ids.
    expect((await second.say(alice, directChat(after).id, "после")).id).toBe(said.id + 2);
  });

  it.each([
    ["not JSON", "{"],
    ["cut off", '{"format":1,"ids":{"user":4'],
    ["another format", '{"format":99}'],
    ["a record of the wrong shape", null],
  ])("that cannot be read (%s) starts the service fresh, saying so in one line", async (_name, text) => {
    const dir = mkdtempSync(join(tmpdir(), "vyntra-state-"));
    if (text === null) {
      const first = await start(dir);
      await first.login("alice");
      await stop(first);
      const kept = JSON.parse(readFileSync(join(dir, "state.json"), "utf8")) as { sessions: unknown[] };
      kept.sessions = [["digest", { id: "one" }]];
      text = JSON.stringify(kept);
    }
    writeFileSync(join(dir, "state.json"), text);
    const lines: string[] = [];
    const t = await start(dir, (line) => lines.push(line));
    const said = lines.filter((line) => /kept state/.test(line));
    expect(said).toHaveLength(1);
    expect(said[0]).toMatch(
      /could not be read \(.+\); starting fresh \(the old file is kept as .*state\.json\.damaged\)$/,
    );
    expect(readFileSync(join(dir, "state.json.damaged"), "utf8")).toBe(text);
    const alice = await t.login("alice");
    expect((await t.call<ChatJson[]>("GET", "/api/chats", { token: alice })).json).toHaveLength(3);
  });
});

function post(url: string, ca: string, path: string, body: unknown, token?: string): Promise<Record<string, unknown>> {
  return new Promise((resolve, reject) => {
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    const req = request(`${url}${path}`, { method: "POST", headers, ca }, (res) => {
      let text = "";
      res.on("data", (d) => (text += String(d)));
      res.on("end", () => resolve(JSON.parse(text) as Record<string, unknown>));
    });
    req.on("error", reject);
    req.end(JSON.stringify(body));
  });
}

/** The dev service as `npm run devservice` starts it, on free ports, keeping its state in `dir`. */
function serviceProcess(dir: string) {
  const child = spawn(process.execPath, ["--import", "tsx", "devservice/src/main.ts"], {
    cwd: REPO_ROOT,
    env: { ...process.env, VYNTRA_DEV_PORT: "0", VYNTRA_MEDIA_HOST: "media.localhost:0", VYNTRA_DEV_STATE_DIR: dir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += String(d)));
  child.stderr.on("data", (d) => (output += String(d)));
  const url = new Promise<{ url: string; ca: string }>((resolve, reject) => {
    child.stdout.on("data", () => {
      const found = /dev service on (https:\/\/localhost:\d+) \(CA: ([^)]+)\)/.exec(output);
      if (found) resolve({ url: found[1], ca: readFileSync(found[2], "utf8") });
    });
    child.on("exit", () => reject(new Error(`the dev service ended: ${output}`)));
  });
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  return { child, url, exited };
}

describe("the dev service process", () => {
  it("killed outright keeps what it was sent more than a second before", { timeout: 60_000 }, async () => {
    const dir = mkdtempSync(join(tmpdir(), "vyntra-state-"));
    const first = serviceProcess(dir);
    const { url, ca } = await first.url;
    const { token } = (await post(url, ca, "/api/login", { nick: "alice", password: "demo", device: "test" })) as {
      token: string;
    };
    const sent = await post(url, ca, "/api/chats/4/messages", { body: "пережить kill -9", reply_to: null }, token);
    await new Promise((r) => setTimeout(r, 1100));
    first.child.kill("SIGKILL");
    await first.exited;

    const second = serviceProcess(dir);
    try {
      const again = (await second.url).url;
      const reply = await new Promise<{ status: number; text: string }>((resolve, reject) => {
        const req = request(
          `${again}/api/chats/4/messages`,
          { headers: { Authorization: `Bearer ${token}` }, ca },
          (res) => {
            let text = "";
            res.on("data", (d) => (text += String(d)));
            res.on("end", () => resolve({ status: res.statusCode ?? 0, text }));
          },
        );
        req.on("error", reject);
        req.end();
      });
      expect(reply.status).toBe(200);
      expect((JSON.parse(reply.text) as MessageJson[]).map((m) => m.id)).toContain(sent.id);
    } finally {
      second.child.kill("SIGTERM");
      await second.exited;
    }
  });
});
