import {
  AddTrackRequest,
  ClientConfigSetting,
  ClientConfiguration,
  DisconnectReason,
  JoinResponse,
  LeaveRequest,
  LeaveRequest_Action,
  MediaSectionsRequirement,
  ParticipantInfo,
  ParticipantInfo_Kind,
  ParticipantInfo_State,
  ParticipantPermission,
  ParticipantUpdate,
  Pong,
  RequestResponse,
  RequestResponse_Reason,
  Room as RoomInfo,
  ServerInfo,
  ServerInfo_Edition,
  SessionDescription,
  SignalRequest,
  SignalResponse,
  SignalTarget,
  TrackInfo,
  TrackPublishedResponse,
  TrackSource,
  TrackType,
  TrickleRequest,
} from "@livekit/protocol";
import type { RTCPeerConnection, RTCRtpTransceiver, MediaStreamTrack } from "werift";
import type { WebSocket } from "ws";
import {
  audioLevelOf,
  candidateJson,
  isLoopbackCandidate,
  msidTracksByMid,
  newPeer,
  parseCandidateInit,
  type CandidateInit,
} from "./peer";
import { newSid } from "./sid";

/** What a participant uses of the room it is in. */
export interface ParticipantRoom {
  readonly name: string;
  info(): RoomInfo;
  others(of: Participant): Participant[];
  /** Adds the participant; an older one with the same identity leaves first. */
  add(participant: Participant): void;
  /** Tells the others about the participant's new state and hands them its ready tracks. */
  announce(participant: Participant): void;
  broadcast(changed: Participant, options?: { includeSelf?: boolean }): void;
  trackReady(owner: Participant, track: PublishedTrack): void;
  remove(participant: Participant): void;
  sendQuality(to?: Participant): void;
}

export const SERVER_VERSION = "1.9.0-vyntra-dev";
const PROTOCOL_VERSION = 16;
export const PING_INTERVAL_S = 2;
export const PING_TIMEOUT_S = 6;

export interface PublishedTrack {
  info: TrackInfo;
  cid: string;
  owner: Participant;
  /** The incoming media, once the publisher's connection carries it. */
  media: MediaStreamTrack | null;
  sinks: Set<DownTrack>;
}

interface DownTrack {
  track: PublishedTrack;
  transceiver: RTCRtpTransceiver;
}

type Log = (line: string) => void;

export interface SignalMode {
  /**
   * One connection carries both directions: the client offers on it, also the sections it
   * receives the others' audio on, which the server asks for.
   */
  singleConnection: boolean;
  /** The client's first offer, sent inside its join request. */
  firstOffer: SessionDescription | null;
}

const TWO_CONNECTIONS: SignalMode = { singleConnection: false, firstOffer: null };

/**
 * An answer's sections that carry nothing keep a port: werift gives them port 0, which rejects
 * them for good, and Chromium refuses such a section inside the bundle.
 */
function keepSectionsOpen(sdp: string): string {
  return sdp.replace(/^m=(audio|video) 0 /gm, "m=$1 9 ");
}

// One participant's signalling session: the socket and the publisher connection (the client
// offers, we answer); with two connections also the subscriber connection (we offer the other
// participants' audio, the client answers), else that audio goes out on sections of the
// publisher connection that the client offers to receive on.
export class Participant {
  readonly sid = newSid("PA");
  readonly joinedAt = Date.now();
  readonly tracks = new Map<string, PublishedTrack>();
  attributes: Record<string, string> = {};
  metadata = "";
  private version = 1;
  private state = ParticipantInfo_State.JOINED;
  private closed = false;
  private publisher: RTCPeerConnection = newPeer();
  /** Null when the publisher connection carries both directions. */
  private subscriber: RTCPeerConnection | null;
  /** Receive sections the client offered that carry nothing yet (single connection). */
  private freeSections: RTCRtpTransceiver[] = [];
  private knownSections = new Set<RTCRtpTransceiver>();
  /** Tracks waiting for a free section (single connection). */
  private waitingTracks: PublishedTrack[] = [];
  private publisherChain: Promise<void> = Promise.resolve();
  private pendingCandidates: { pc: RTCPeerConnection; init: CandidateInit }[] = [];
  private down = new Map<string, DownTrack>();
  private offerId = 0;
  private negotiating = false;
  private renegotiate = false;
  private cidByMid = new Map<string, string>();
  private levelSum = 0;
  private levelCount = 0;
  private lastMessageAt = Date.now();
  private watchdog: NodeJS.Timeout;

  constructor(
    readonly room: ParticipantRoom,
    readonly identity: string,
    readonly name: string,
    private readonly ws: WebSocket,
    private readonly log: Log,
    private readonly mode: SignalMode = TWO_CONNECTIONS,
  ) {
    this.subscriber = mode.singleConnection ? null : newPeer();
    this.watchPeer(this.publisher, SignalTarget.PUBLISHER);
    if (this.subscriber) this.watchPeer(this.subscriber, SignalTarget.SUBSCRIBER);
    this.publisher.ontrack = ({ track, transceiver }) => this.onPublishedMedia(track, transceiver);
    ws.on("message", (data, isBinary) => this.onMessage(data as Buffer, isBinary));
    ws.on("close", () => this.close(DisconnectReason.CLIENT_INITIATED, false));
    ws.on("error", () => this.close(DisconnectReason.SIGNAL_CLOSE, false));
    // A client that stops pinging has gone (a killed tab, a cut connection).
    this.watchdog = setInterval(() => {
      if (Date.now() - this.lastMessageAt > PING_TIMEOUT_S * 1000) {
        this.log(`media: ${this.room.name}/${this.identity} stopped answering`);
        this.close(DisconnectReason.CONNECTION_TIMEOUT, true);
      }
    }, 1000);
    this.watchdog.unref();
  }

  start(): void {
    this.room.add(this);
    this.send(
      new SignalResponse({
        message: {
          case: "join",
          value: new JoinResponse({
            room: this.room.info(),
            participant: this.info(),
            otherParticipants: this.room.others(this).map((p) => p.info()),
            serverVersion: SERVER_VERSION,
            serverInfo: new ServerInfo({
              edition: ServerInfo_Edition.Standard,
              version: SERVER_VERSION,
              protocol: PROTOCOL_VERSION,
              nodeId: "vyntra-dev",
            }),
            iceServers: [],
            subscriberPrimary: false,
            pingInterval: PING_INTERVAL_S,
            pingTimeout: PING_TIMEOUT_S,
            clientConfiguration: new ClientConfiguration({ resumeConnection: ClientConfigSetting.DISABLED }),
          }),
        },
      }),
    );
    const firstOffer = this.mode.firstOffer;
    if (firstOffer) this.enqueuePublisher(() => this.answerPublisher(firstOffer));
    this.state = ParticipantInfo_State.ACTIVE;
    this.version++;
    this.room.announce(this);
    this.room.sendQuality();
  }

  info(): ParticipantInfo {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.identity,
      name: this.name,
      state: this.closed ? ParticipantInfo_State.DISCONNECTED : this.state,
      tracks: this.closed ? [] : [...this.tracks.values()].map((t) => t.info),
      metadata: this.metadata,
      joinedAt: BigInt(Math.floor(this.joinedAt / 1000)),
      joinedAtMs: BigInt(this.joinedAt),
      version: this.version,
      permission: new ParticipantPermission({
        canSubscribe: true,
        canPublish: true,
        canPublishData: false,
        canPublishSources: [TrackSource.MICROPHONE],
        canUpdateMetadata: true,
      }),
      isPublisher: this.tracks.size > 0,
      kind: ParticipantInfo_Kind.STANDARD,
      attributes: { ...this.attributes },
    });
  }

  isMediaConnected(): boolean {
    return this.publisher.connectionState === "connected";
  }

  /** Mean level of the participant's unmuted audio since the last call. */
  takeAudioLevel(): number {
    const level = this.levelCount > 0 ? this.levelSum / this.levelCount : 0;
    this.levelSum = 0;
    this.levelCount = 0;
    return level;
  }

  send(response: SignalResponse): void {
    if (this.ws.readyState !== this.ws.OPEN) return;
    this.ws.send(response.toBinary());
  }

  sendUpdate(participants: ParticipantInfo[]): void {
    this.send(new SignalResponse({ message: { case: "update", value: new ParticipantUpdate({ participants }) } }));
  }

  private refuse(
    requestId: number,
    reason: RequestResponse_Reason,
    message: string,
    extra: Partial<RequestResponse> = {},
  ): void {
    this.send(
      new SignalResponse({
        message: { case: "requestResponse", value: new RequestResponse({ requestId, reason, message, ...extra }) },
      }),
    );
  }

  private onMessage(data: Buffer, isBinary: boolean): void {
    this.lastMessageAt = Date.now();
    if (!isBinary) {
      this.refuse(0, RequestResponse_Reason.INVALID_REQUEST, "signal messages are binary protobuf");
      return;
    }
    let request: SignalRequest;
    try {
      request = SignalRequest.fromBinary(new Uint8Array(data));
    } catch {
      this.refuse(0, RequestResponse_Reason.INVALID_REQUEST, "malformed signal message");
      return;
    }
    try {
      this.handle(request);
    } catch (e) {
      this.log(`media: ${this.room.name}/${this.identity}: ${request.message.case}: ${String(e)}`);
      this.refuse(0, RequestResponse_Reason.UNCLASSIFIED_ERROR, `could not handle ${request.message.case}`);
    }
  }

  private handle(request: SignalRequest): void {
    const m = request.message;
    switch (m.case) {
      case "ping":
        this.send(new SignalResponse({ message: { case: "pong", value: BigInt(Date.now()) } }));
        return;
      case "pingReq":
        this.send(
          new SignalResponse({
            message: {
              case: "pongResp",
              value: new Pong({ lastPingTimestamp: m.value.timestamp, timestamp: BigInt(Date.now()) }),
            },
          }),
        );
        return;
      case "offer":
        this.enqueuePublisher(() => this.answerPublisher(m.value));
        return;
      case "answer":
        void this.acceptSubscriberAnswer(m.value);
        return;
      case "trickle":
        this.addCandidate(m.value);
        return;
      case "addTrack":
        this.addTrack(m.value);
        return;
      case "mute":
        this.setMuted(m.value.sid, m.value.muted);
        return;
      case "updateMetadata": {
        const u = m.value;
        for (const [key, value] of Object.entries(u.attributes)) {
          if (value === "") delete this.attributes[key];
          else this.attributes[key] = value;
        }
        if (u.metadata) this.metadata = u.metadata;
        this.version++;
        this.room.broadcast(this, { includeSelf: true });
        this.refuse(u.requestId, RequestResponse_Reason.OK, "");
        return;
      }
      case "leave":
        this.close(DisconnectReason.CLIENT_INITIATED, false);
        return;
      case "subscription":
        if (!m.value.subscribe) {
          this.refuse(
            0,
            RequestResponse_Reason.UNSUPPORTED_TYPE,
            "every participant receives every other participant's audio",
          );
        }
        return;
      case "trackSetting":
      case "updateAudioTrack":
      case "syncState":
      case "subscriptionPermission":
        // Settings of remote tracks and of the local audio do not change what an audio-only room forwards.
        return;
      case "publishDataTrackRequest":
        this.refuse(0, RequestResponse_Reason.UNSUPPORTED_TYPE, "data tracks are not supported", {
          request: { case: "publishDataTrack", value: m.value },
        });
        return;
      default:
        this.refuse(0, RequestResponse_Reason.UNSUPPORTED_TYPE, `${m.case ?? "empty request"} is not supported here`);
    }
  }

  private addTrack(req: AddTrackRequest): void {
    const supported =
      req.type === TrackType.AUDIO && (req.source === TrackSource.MICROPHONE || req.source === TrackSource.UNKNOWN);
    if (!supported) {
      this.refuse(0, RequestResponse_Reason.UNSUPPORTED_TYPE, "only microphone audio can be published here", {
        request: { case: "addTrack", value: req },
      });
      return;
    }
    if ([...this.tracks.values()].some((t) => t.cid === req.cid)) {
      this.refuse(0, RequestResponse_Reason.INVALID_REQUEST, "a track with this cid is already published", {
        request: { case: "addTrack", value: req },
      });
      return;
    }
    const info = new TrackInfo({
      sid: newSid("TR"),
      type: TrackType.AUDIO,
      name: req.name,
      muted: req.muted,
      source: req.source === TrackSource.UNKNOWN ? TrackSource.MICROPHONE : req.source,
      mimeType: "audio/opus",
      disableDtx: req.disableDtx,
      stereo: req.stereo,
      stream: req.stream,
      audioFeatures: req.audioFeatures,
    });
    const track: PublishedTrack = { info, cid: req.cid, owner: this, media: null, sinks: new Set() };
    this.tracks.set(info.sid, track);
    this.send(
      new SignalResponse({
        message: { case: "trackPublished", value: new TrackPublishedResponse({ cid: req.cid, track: info }) },
      }),
    );
    this.version++;
    this.room.broadcast(this);
  }

  private setMuted(sid: string, muted: boolean): void {
    const track = this.tracks.get(sid);
    if (!track) {
      this.refuse(0, RequestResponse_Reason.NOT_FOUND, `no published track ${sid}`);
      return;
    }
    if (track.info.muted === muted) return;
    track.info.muted = muted;
    this.version++;
    this.room.broadcast(this, { includeSelf: true });
  }

  private enqueuePublisher(step: () => Promise<void>): void {
    this.publisherChain = this.publisherChain.then(step).catch((e: unknown) => {
      this.log(`media: ${this.room.name}/${this.identity}: publisher negotiation failed: ${String(e)}`);
      this.refuse(0, RequestResponse_Reason.UNCLASSIFIED_ERROR, "the offer could not be answered");
    });
  }

  private async answerPublisher(offer: SessionDescription): Promise<void> {
    if (this.closed) return;
    for (const [mid, trackId] of msidTracksByMid(offer.sdp)) this.cidByMid.set(mid, trackId);
    await this.publisher.setRemoteDescription({ type: "offer", sdp: offer.sdp });
    this.flushCandidates(this.publisher);
    const placed = this.subscriber === null ? this.placeWaitingTracks() : [];
    const answer = await this.publisher.createAnswer();
    await this.publisher.setLocalDescription(answer);
    const sdp = keepSectionsOpen(this.publisher.localDescription?.sdp ?? answer.sdp);
    const midToTrackId: Record<string, string> = {};
    for (const down of this.down.values()) {
      if (down.transceiver.mid) midToTrackId[down.transceiver.mid] = down.track.info.sid;
    }
    this.send(
      new SignalResponse({
        message: {
          case: "answer",
          value: new SessionDescription({ type: "answer", sdp, id: offer.id, midToTrackId }),
        },
      }),
    );
    for (const down of placed) this.tellSubscribed(down);
  }

  /** Hands the waiting tracks the free receive sections of the offer being answered. */
  private placeWaitingTracks(): DownTrack[] {
    for (const transceiver of this.publisher.getTransceivers()) {
      // werift would hand a section answered "inactive", mid and all, to the next section an offer
      // adds; every section here is the client's own and keeps its mid.
      transceiver.usedForSender = true;
      // The client receives on a section it offers "recvonly", which werift notes as the direction
      // it may answer with.
      if (transceiver.kind !== "audio" || transceiver.offerDirection !== "sendonly") continue;
      if (this.knownSections.has(transceiver)) continue;
      this.knownSections.add(transceiver);
      this.freeSections.push(transceiver);
    }
    const placed: DownTrack[] = [];
    while (this.waitingTracks.length > 0 && this.freeSections.length > 0) {
      const track = this.waitingTracks.shift()!;
      if (track.owner.tracks.get(track.info.sid) !== track) continue;
      const transceiver = this.freeSections.shift()!;
      transceiver.setDirection("sendonly");
      this.sendAs(transceiver, track);
      const down: DownTrack = { track, transceiver };
      this.down.set(track.info.sid, down);
      track.sinks.add(down);
      placed.push(down);
    }
    return placed;
  }

  /** Asks the client for as many more receive sections as tracks wait, and for a new offer. */
  private askForSections(): void {
    if (this.closed || this.waitingTracks.length === 0) return;
    const numAudios = Math.max(0, this.waitingTracks.length - this.freeSections.length);
    this.send(
      new SignalResponse({
        message: {
          case: "mediaSectionsRequirement",
          value: new MediaSectionsRequirement({ numAudios, numVideos: 0 }),
        },
      }),
    );
  }

  private sendAs(transceiver: RTCRtpTransceiver, track: PublishedTrack): void {
    // The client takes the track sid from the msid: "<participant sid>|<track sid> <track sid>".
    transceiver.sender.streamId = `${track.owner.sid}|${track.info.sid}`;
    Object.defineProperty(transceiver.sender, "trackId", { value: track.info.sid });
  }

  private tellSubscribed(down: DownTrack): void {
    down.track.owner.send(
      new SignalResponse({ message: { case: "trackSubscribed", value: { trackSid: down.track.info.sid } } }),
    );
  }

  private onPublishedMedia(media: MediaStreamTrack, transceiver: RTCRtpTransceiver): void {
    if (media.kind !== "audio") return;
    const cid = transceiver.mid ? this.cidByMid.get(transceiver.mid) : undefined;
    const waiting = [...this.tracks.values()].filter((t) => t.media === null);
    const track = waiting.find((t) => t.cid === cid) ?? waiting[0];
    if (!track) return;
    track.media = media;
    track.info.mid = transceiver.mid ?? "";
    media.onReceiveRtp.subscribe((rtp, extensions) => {
      if (track.info.muted) return;
      const level = audioLevelOf(extensions);
      if (level !== null) {
        this.levelSum += level;
        this.levelCount++;
      }
      for (const sink of track.sinks) void sink.transceiver.sender.sendRtp(rtp.clone()).catch(() => {});
    });
    this.room.trackReady(this, track);
  }

  subscribe(track: PublishedTrack): void {
    if (this.closed || this.down.has(track.info.sid) || this.waitingTracks.includes(track)) return;
    if (this.subscriber === null) {
      this.waitingTracks.push(track);
      // After any offer on its way has been answered, so that its free sections count.
      this.enqueuePublisher(async () => this.askForSections());
      return;
    }
    const transceiver = this.subscriber.addTransceiver("audio", { direction: "sendonly" });
    this.sendAs(transceiver, track);
    const down: DownTrack = { track, transceiver };
    this.down.set(track.info.sid, down);
    track.sinks.add(down);
    void this.negotiateSubscriber();
  }

  unsubscribe(track: PublishedTrack): void {
    this.waitingTracks = this.waitingTracks.filter((t) => t !== track);
    const down = this.down.get(track.info.sid);
    if (!down) return;
    this.down.delete(track.info.sid);
    track.sinks.delete(down);
    // The section stays as it is, silent: werift offers an inactive section with port 0 inside the
    // bundle group, and Chromium refuses such an offer ("should be rejected"), which would end the
    // subscriber connection of everyone still in the room. The client learns of the unpublished
    // track from the participant update.
  }

  private async negotiateSubscriber(): Promise<void> {
    if (this.closed || this.subscriber === null) return;
    if (this.negotiating) {
      this.renegotiate = true;
      return;
    }
    this.negotiating = true;
    this.renegotiate = false;
    try {
      const offer = await this.subscriber.createOffer();
      await this.subscriber.setLocalDescription(offer);
      const sdp = this.subscriber.localDescription?.sdp ?? offer.sdp;
      this.send(
        new SignalResponse({
          message: { case: "offer", value: new SessionDescription({ type: "offer", sdp, id: ++this.offerId }) },
        }),
      );
    } catch (e) {
      this.negotiating = false;
      this.log(`media: ${this.room.name}/${this.identity}: subscriber offer failed: ${String(e)}`);
    }
  }

  private async acceptSubscriberAnswer(answer: SessionDescription): Promise<void> {
    if (!this.negotiating || this.closed || this.subscriber === null) {
      this.refuse(0, RequestResponse_Reason.INVALID_REQUEST, "no offer is waiting for an answer");
      return;
    }
    try {
      await this.subscriber.setRemoteDescription({ type: "answer", sdp: answer.sdp });
      this.flushCandidates(this.subscriber);
    } catch (e) {
      this.log(`media: ${this.room.name}/${this.identity}: subscriber answer refused: ${String(e)}`);
      this.refuse(0, RequestResponse_Reason.INVALID_REQUEST, "the answer could not be applied");
    }
    this.negotiating = false;
    for (const down of this.down.values()) this.tellSubscribed(down);
    if (this.renegotiate) void this.negotiateSubscriber();
  }

  private addCandidate(trickle: TrickleRequest): void {
    const init = parseCandidateInit(trickle.candidateInit);
    if (!init) {
      this.refuse(0, RequestResponse_Reason.INVALID_REQUEST, "unreadable ICE candidate");
      return;
    }
    if (!init.candidate || !isLoopbackCandidate(init.candidate)) return;
    const pc = trickle.target === SignalTarget.SUBSCRIBER && this.subscriber ? this.subscriber : this.publisher;
    if (!pc.remoteDescription) {
      this.pendingCandidates.push({ pc, init });
      return;
    }
    void pc.addIceCandidate(init).catch(() => {});
  }

  private flushCandidates(pc: RTCPeerConnection): void {
    const ready = this.pendingCandidates.filter((c) => c.pc === pc);
    this.pendingCandidates = this.pendingCandidates.filter((c) => c.pc !== pc);
    for (const { init } of ready) void pc.addIceCandidate(init).catch(() => {});
  }

  private watchPeer(pc: RTCPeerConnection, target: SignalTarget): void {
    pc.onIceCandidate.subscribe((candidate) => {
      if (!candidate) return;
      this.send(
        new SignalResponse({
          message: { case: "trickle", value: new TrickleRequest({ candidateInit: candidateJson(candidate), target }) },
        }),
      );
    });
  }

  /** The signalling socket breaks off without a word, as when the network goes. */
  dropSignal(): void {
    this.ws.terminate();
  }

  /** Leaves the room; `tell` sends the client a leave first (the server ends the session). */
  close(reason: DisconnectReason, tell: boolean): void {
    if (this.closed) return;
    this.closed = true;
    clearInterval(this.watchdog);
    if (tell) {
      this.send(
        new SignalResponse({
          message: {
            case: "leave",
            value: new LeaveRequest({ canReconnect: false, reason, action: LeaveRequest_Action.DISCONNECT }),
          },
        }),
      );
    }
    for (const down of this.down.values()) down.track.sinks.delete(down);
    this.down.clear();
    this.version++;
    this.room.remove(this);
    if (this.ws.readyState === this.ws.OPEN || this.ws.readyState === this.ws.CONNECTING) this.ws.close(1000, "left");
    void this.publisher.close().catch(() => {});
    void this.subscriber?.close().catch(() => {});
  }
}
