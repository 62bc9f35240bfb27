// @vitest-environment node
import { request } from "node:https";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { WebSocket, type ClientOptions } from "ws";
import { gzipSync } from "node:zlib";
import {
  AddTrackRequest,
  JoinRequest,
  ParticipantInfo_State,
  RequestResponse_Reason,
  SessionDescription,
  SignalRequest,
  SignalResponse,
  TrackSource,
  TrackType,
  WrappedJoinRequest,
  WrappedJoinRequest_Compression,
} from "@livekit/protocol";
import { RTCPeerConnection } from "werift";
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

  static open(token: string, path = "/rtc", query = ""): Promise<Signal> {
    const ws = new WebSocket(`wss://127.0.0.1:${port}${path}?access_token=${token}${query}`, {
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

/** The `join_request` parameter as the room client writes it: gzipped, base64 with "-" and "_". */
function joinRequestParam(request: JoinRequest, compression = WrappedJoinRequest_Compression.GZIP): string {
  const bytes = request.toBinary();
  const wrapped = new WrappedJoinRequest({
    compression,
    joinRequest: compression === WrappedJoinRequest_Compression.GZIP ? gzipSync(bytes) : bytes,
  });
  return Buffer.from(wrapped.toBinary()).toString("base64").replace(/\+/g, "-").replace(/\//g, "_");
}

/** A client connection that offers to receive `receive` audio sections and to send `send`. */
async function offerer(receive: number, send: number): Promise<{ pc: RTCPeerConnection; offer: string }> {
  const pc = new RTCPeerConnection({ iceServers: [] });
  for (let i = 0; i < receive; i++) pc.addTransceiver("audio", { direction: "recvonly" });
  for (let i = 0; i < send; i++) pc.addTransceiver("audio", { direction: "sendonly" });
  pc.createDataChannel("_reliable");
  const offer = await pc.createOffer();
  await pc.setLocalDescription(offer);
  return { pc, offer: pc.localDescription?.sdp ?? offer.sdp };
}

/** Each audio section of an SDP as "<mid> <direction> <port>[ <msid>]". */
function audioSections(sdp: string): string[] {
  return sdp
    .split(/\r?\nm=/)
    .slice(1)
    .filter((section) => section.startsWith("audio"))
    .map((section) => {
      const mid = /a=mid:(\S+)/.exec(section)?.[1];
      const direction = /a=(sendonly|recvonly|sendrecv|inactive)/.exec(section)?.[1];
      const msid = /a=msid:(.+?)\r?$/m.exec(section)?.[1];
      return [mid, direction, section.split(" ")[1], msid].filter(Boolean).join(" ");
    });
}

async function joinSingle(room: string, identity: string, receive: number, send: number) {
  const { pc, offer } = await offerer(receive, send);
  const first = new SessionDescription({ type: "offer", sdp: offer, id: 1 });
  const query = `&join_request=${joinRequestParam(new JoinRequest({ publisherOffer: first }))}`;
  const signal = await Signal.open(t.dev.media.join(room, identity).token, "/rtc/v1", query);
  const joined = await signal.next("join");
  const answered = await signal.next("answer");
  return { pc, offer, signal, joined, answer: answered.case === "answer" ? answered.value : null };
}

describe("media room signalling", () => {
  it("answers the validation of both paths alike", async () => {
    const { token } = t.dev.media.join("probe", "1");
    for (const path of ["/rtc/validate", "/rtc/v1/validate"]) {
      expect(await get(`${path}?access_token=${token}`), path).toEqual({ status: 200, text: "success" });
      expect((await get(`${path}?access_token=x.y.z`)).status, path).toBe(401);
    }
  });

  it("joins on the single-connection path and answers the offer inside the join request", async () => {
    for (const compression of [WrappedJoinRequest_Compression.GZIP, WrappedJoinRequest_Compression.NONE]) {
      const { pc, signal, joined, answer } = await joinSingle("single", `solo-${compression}`, 2, 0);
      expect(joined.case === "join" && joined.value.room?.name).toBe("single");
      expect(answer?.id).toBe(1);
      // Nothing to receive yet: the sections stay open, without a port of 0 (rejected for good).
      expect(audioSections(answer!.sdp)).toEqual(["0 inactive 9", "1 inactive 9"]);
      signal.ws.close();
      await pc.close();
    }
  }, 15_000);

  it("refuses a single-connection join it cannot read, or one that asks to resume", async () => {
    const { token } = t.dev.media.join("probe", "3");
    const resume = joinRequestParam(new JoinRequest({ reconnect: true }));
    for (const [name, query] of [
      ["no join request", ""],
      ["garbage", "&join_request=AAAA____"],
      ["a resume", `&join_request=${resume}`],
    ]) {
      await expect(Signal.open(token, "/rtc/v1", query), name).rejects.toThrow(/400/);
    }
  });

  it("sends another participant's audio on a section the client offered to receive on", async () => {
    const listener = await joinSingle("pair", "1", 1, 0);
    const speaker = await joinSingle("pair", "2", 0, 1);
    const mid = /a=mid:(\S+)/.exec(speaker.offer)?.[1];
    speaker.signal.send(
      new SignalRequest({
        message: {
          case: "addTrack",
          value: new AddTrackRequest({
            cid: "mic",
            name: "mic",
            type: TrackType.AUDIO,
            source: TrackSource.MICROPHONE,
          }),
        },
      }),
    );
    const published = await speaker.signal.next("trackPublished");
    const trackSid = published.case === "trackPublished" ? published.value.track?.sid : undefined;
    const speakerSid = speaker.joined.case === "join" ? speaker.joined.value.participant?.sid : undefined;
    expect(trackSid).toMatch(/^TR_/);
    speaker.signal.send(
      new SignalRequest({
        message: { case: "offer", value: new SessionDescription({ type: "offer", sdp: speaker.offer, id: 2 }) },
      }),
    );
    await speaker.signal.next("answer");
    expect(mid).toBeDefined();

    // The listener's free section is enough: it is asked for no more, only for a new offer.
    const asked = await listener.signal.next("mediaSectionsRequirement");
    expect(asked.case === "mediaSectionsRequirement" && [asked.value.numAudios, asked.value.numVideos]).toEqual([0, 0]);
    listener.signal.send(
      new SignalRequest({
        message: { case: "offer", value: new SessionDescription({ type: "offer", sdp: listener.offer, id: 2 }) },
      }),
    );
    const answered = await listener.signal.next("answer");
    const answer = answered.case === "answer" ? answered.value : null;
    expect(answer?.id).toBe(2);
    expect(audioSections(answer!.sdp)).toEqual([`0 sendonly 9 ${speakerSid}|${trackSid} ${trackSid}`]);
    expect(answer?.midToTrackId).toEqual({ "0": trackSid });
    const subscribed = await speaker.signal.next("trackSubscribed");
    expect(subscribed.case === "trackSubscribed" && subscribed.value.trackSid).toBe(trackSid);

    for (const side of [listener, speaker]) {
      side.signal.ws.close();
      await side.pc.close();
    }
  }, 15_000);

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
