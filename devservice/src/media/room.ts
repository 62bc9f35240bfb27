import {
  ConnectionQuality,
  ConnectionQualityInfo,
  ConnectionQualityUpdate,
  DisconnectReason,
  Room as RoomInfo,
  SignalResponse,
  SpeakerInfo,
  SpeakersChanged,
} from "@livekit/protocol";
import type { Participant, ParticipantRoom, PublishedTrack } from "./participant";
import { newSid } from "./sid";

const SPEAKER_TICK_MS = 300;
const QUALITY_TICK_MS = 5000;
/** About -45 dBov: a voice or a tone, not a muted or silent microphone. */
const SPEAKING_LEVEL = 0.0056;

// One media room: who is in it and which of their tracks each other participant
// receives. Audio is forwarded packet by packet; nothing is mixed or decoded.
export class Room implements ParticipantRoom {
  readonly sid = newSid("RM");
  readonly createdAt = Date.now();
  readonly participants = new Map<string, Participant>();
  private speaking = new Map<string, number>();
  private timers: NodeJS.Timeout[] = [];

  constructor(
    readonly name: string,
    private readonly onEmpty: (room: Room) => void,
    private readonly onLeave: (room: Room, identity: string) => void = () => {},
  ) {
    this.timers.push(setInterval(() => this.updateSpeakers(), SPEAKER_TICK_MS));
    this.timers.push(setInterval(() => this.sendQuality(), QUALITY_TICK_MS));
    for (const t of this.timers) t.unref();
  }

  info(): RoomInfo {
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      emptyTimeout: 300,
      departureTimeout: 20,
      creationTime: BigInt(Math.floor(this.createdAt / 1000)),
      creationTimeMs: BigInt(this.createdAt),
      numParticipants: this.participants.size,
      numPublishers: [...this.participants.values()].filter((p) => p.tracks.size > 0).length,
    });
  }

  others(of: Participant): Participant[] {
    return [...this.participants.values()].filter((p) => p !== of);
  }

  /** Adds the participant; an older one with the same identity leaves first. */
  add(participant: Participant): void {
    const older = [...this.participants.values()].filter((p) => p.identity === participant.identity);
    // In first, so that the identity never counts as gone while the older one leaves.
    this.participants.set(participant.sid, participant);
    for (const p of older) p.close(DisconnectReason.DUPLICATE_IDENTITY, true);
  }

  /** Tells the others about the participant's new state and hands them its ready tracks. */
  announce(participant: Participant): void {
    this.broadcast(participant);
    for (const other of this.others(participant)) {
      for (const track of other.tracks.values()) if (track.media) participant.subscribe(track);
    }
  }

  broadcast(changed: Participant, options: { includeSelf?: boolean } = {}): void {
    const info = changed.info();
    for (const p of this.participants.values()) {
      if (p === changed && !options.includeSelf) continue;
      p.sendUpdate([info]);
    }
  }

  trackReady(owner: Participant, track: PublishedTrack): void {
    for (const other of this.others(owner)) other.subscribe(track);
  }

  trackGone(owner: Participant, track: PublishedTrack): void {
    for (const other of this.others(owner)) other.unsubscribe(track);
  }

  remove(participant: Participant): void {
    if (this.participants.get(participant.sid) !== participant) return;
    this.participants.delete(participant.sid);
    this.speaking.delete(participant.sid);
    for (const track of participant.tracks.values()) this.trackGone(participant, track);
    this.broadcast(participant);
    if (![...this.participants.values()].some((p) => p.identity === participant.identity))
      this.onLeave(this, participant.identity);
    if (this.participants.size === 0) {
      for (const t of this.timers) clearInterval(t);
      this.onEmpty(this);
    }
  }

  close(): void {
    for (const p of [...this.participants.values()]) p.close(DisconnectReason.SERVER_SHUTDOWN, true);
    for (const t of this.timers) clearInterval(t);
  }

  private send(response: SignalResponse): void {
    for (const p of this.participants.values()) p.send(response);
  }

  private updateSpeakers(): void {
    const now = new Map<string, number>();
    for (const p of this.participants.values()) {
      const level = p.takeAudioLevel();
      if (level >= SPEAKING_LEVEL) now.set(p.sid, Math.min(1, level));
    }
    const changes: SpeakerInfo[] = [];
    for (const [sid, level] of now) {
      const before = this.speaking.get(sid);
      if (before === undefined || Math.abs(before - level) > 0.1)
        changes.push(new SpeakerInfo({ sid, level, active: true }));
    }
    for (const sid of this.speaking.keys()) {
      if (!now.has(sid)) changes.push(new SpeakerInfo({ sid, level: 0, active: false }));
    }
    for (const change of changes) {
      if (change.active) this.speaking.set(change.sid, change.level);
      else this.speaking.delete(change.sid);
    }
    if (changes.length > 0) {
      this.send(
        new SignalResponse({ message: { case: "speakersChanged", value: new SpeakersChanged({ speakers: changes }) } }),
      );
    }
  }

  sendQuality(to?: Participant): void {
    const updates = [...this.participants.values()].map(
      (p) =>
        new ConnectionQualityInfo({
          participantSid: p.sid,
          quality: p.isMediaConnected() ? ConnectionQuality.EXCELLENT : ConnectionQuality.POOR,
          score: p.isMediaConnected() ? 4.5 : 2,
        }),
    );
    const response = new SignalResponse({
      message: { case: "connectionQuality", value: new ConnectionQualityUpdate({ updates }) },
    });
    if (to) to.send(response);
    else this.send(response);
  }
}

export class Rooms {
  private rooms = new Map<string, Room>();
  /** Called when the last participant of an identity has left a room (the service's room lists follow it). */
  onLeave: (room: string, identity: string) => void = () => {};

  get(name: string): Room {
    let room = this.rooms.get(name);
    if (!room) {
      room = new Room(
        name,
        (r) => {
          if (this.rooms.get(r.name) === r) this.rooms.delete(r.name);
        },
        (r, identity) => this.onLeave(r.name, identity),
      );
      this.rooms.set(name, room);
    }
    return room;
  }

  find(name: string): Room | undefined {
    return this.rooms.get(name);
  }

  list(): Room[] {
    return [...this.rooms.values()];
  }

  closeAll(): void {
    for (const room of this.rooms.values()) room.close();
    this.rooms.clear();
  }
}
