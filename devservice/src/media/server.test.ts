// @vitest-environment node
import { request } from "node:https";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { WebSocket, type ClientOptions } from "ws";
import { ParticipantInfo_State, RequestResponse_Reason, SignalRequest, SignalResponse } from "@livekit/protocol";
import { TestService } from "../../test/harness";
import { signRoomToken, loadMediaKey } from "./token";
import { join } from "node:path";
import { tmpdir } from "node:os";

// The room server's signalling as a client sees it from Node: what it refuses and
// that bad messages leave it serving.

let t: TestService;
let port = 0;
beforeAll(async () => {
  t = await TestService.start();
  port = Number(new URL(t.dev.media.url).port);
});
afterAll(() => t.close());

function get(path: string): Promise<{ status: number; text: string }> {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, path, ca: t.dev.ca, servername: "media.localhost" }, (res) => {
      let text = "";
      res.on("data", (c: Buffer) => (text += c.toString()));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, text }));
    });
    req.on("error", reject);
    req.end();
  });
}

class Signal {
  private queue: SignalResponse[] = [];
  private waiters: (() => void)[] = [];
  private constructor(readonly ws: WebSocket) {
    ws.on("message", (data: Buffer) => {
      this.queue.push(SignalResponse.fromBinary(new Uint8Array(data)));
      this.waiters.splice(0).forEach((w) => w());
    });
  }

  static open(token: string): Promise<Signal> {
    const ws = new WebSocket(`wss://127.0.0.1:${port}/rtc?access_token=${token}`, {
      ca: t.dev.ca,
      servername: "media.localhost",
    } as ClientOptions);
    return new Promise((resolve, reject) => {
      ws.once("open", () => resolve(new Signal(ws)));
      ws.once("error", reject);
    });
  }

  async next(kind: string): Promise<SignalResponse["message"]> {
    for (;;) {
      const i = this.queue.findIndex((m) => m.message.case === kind);
      if (i >= 0) return this.queue.splice(i, 1)[0].message;
      await new Promise<void>((r) => this.waiters.push(r));
    }
  }

  send(request: SignalRequest): void {
    this.ws.send(request.toBinary());
  }
}

describe("media room signalling", () => {
  it("answers the single-connection path with 404, so that the client falls back to /rtc", async () => {
    const { token } = t.dev.media.join("probe", "1");
    expect((await get(`/rtc/v1/validate?access_token=${token}`)).status).toBe(404);
    expect(await get(`/rtc/validate?access_token=${token}`)).toEqual({ status: 200, text: "success" });
  });

  it("refuses bad tokens with the reason, before any socket opens", async () => {
    const key = loadMediaKey(join(tmpdir(), "vyntra-devservice-test-certs"));
    const table: [string, string, RegExp][] = [
      ["garbage", "x.y.z", /malformed/],
      ["expired", signRoomToken(key, { room: "probe", identity: "1" }, -5), /expired/],
      [
        "a room never handed out",
        signRoomToken(key, { room: "elsewhere", identity: "1" }, 600),
        /not let into room elsewhere/,
      ],
    ];
    for (const [name, token, error] of table) {
      const reply = await get(`/rtc/validate?access_token=${token}`);
      expect([reply.status, reply.text], name).toEqual([401, expect.stringMatching(error)]);
      await expect(Signal.open(token), name).rejects.toThrow(/401/);
    }
  });

  it("answers a malformed or unsupported message with a refusal and goes on serving", async () => {
    const { token } = t.dev.media.join("probe", "2");
    const signal = await Signal.open(token);
    const joined = await signal.next("join");
    expect(joined.case === "join" && joined.value.room?.name).toBe("probe");

    signal.ws.send(Buffer.from([0xff, 0xff, 0xff]));
    const refused = await signal.next("requestResponse");
    expect(refused.case === "requestResponse" && refused.value.reason).toBe(RequestResponse_Reason.INVALID_REQUEST);

    signal.send(new SignalRequest({ message: { case: "simulate", value: {} } }));
    const unsupported = await signal.next("requestResponse");
    expect(unsupported.case === "requestResponse" && unsupported.value.reason).toBe(
      RequestResponse_Reason.UNSUPPORTED_TYPE,
    );

    signal.send(new SignalRequest({ message: { case: "ping", value: 5n } }));
    expect((await signal.next("pong")).case).toBe("pong");
    signal.ws.close();
  });

  it("lets the others know within seconds that a participant stopped answering", async () => {
    const quiet = await Signal.open(t.dev.media.join("watch", "1").token);
    const quietJoin = await quiet.next("join");
    const quietSid = quietJoin.case === "join" ? quietJoin.value.participant?.sid : "";
    const awake = await Signal.open(t.dev.media.join("watch", "2").token);
    await awake.next("join");
    const pinging = setInterval(() => awake.send(new SignalRequest({ message: { case: "ping", value: 1n } })), 1000);
    try {
      for (;;) {
        const update = await awake.next("update");
        const info = update.case === "update" ? update.value.participants.find((p) => p.sid === quietSid) : undefined;
        if (info?.state === ParticipantInfo_State.DISCONNECTED) break;
      }
    } finally {
      clearInterval(pinging);
      awake.ws.close();
    }
  }, 15_000);
});
