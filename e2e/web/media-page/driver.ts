// A page that joins a media room with livekit-client's Room directly and measures what it hears.
import { Room, RoomEvent, Track, type RemoteTrack, type RemoteParticipant } from "livekit-client";

interface Heard {
  analyser: AnalyserNode;
  element: HTMLMediaElement;
  track: MediaStreamTrack;
}

const audio = new AudioContext();
let room: Room | null = null;
const heard = new Map<string, Heard>();
const events: string[] = [];

function identityOf(p: RemoteParticipant): string {
  return p.identity;
}

function listen(track: RemoteTrack, participant: RemoteParticipant): void {
  if (track.kind !== Track.Kind.Audio) return;
  // Remote audio reaches Web Audio only while it also plays into a media element.
  const element = track.attach();
  element.muted = true;
  document.body.append(element);
  const analyser = audio.createAnalyser();
  analyser.fftSize = 4096;
  analyser.smoothingTimeConstant = 0.2;
  audio.createMediaStreamSource(new MediaStream([track.mediaStreamTrack])).connect(analyser);
  heard.set(identityOf(participant), { analyser, element, track: track.mediaStreamTrack });
  events.push(`subscribed ${participant.identity}`);
}

const api = {
  async join(url: string, token: string): Promise<string> {
    await audio.resume();
    room = new Room();
    room
      .on(RoomEvent.TrackSubscribed, (track, _pub, participant) => listen(track, participant))
      .on(RoomEvent.TrackUnsubscribed, (_track, _pub, participant) => {
        heard.get(participant.identity)?.element.remove();
        heard.delete(participant.identity);
        events.push(`unsubscribed ${participant.identity}`);
      })
      .on(RoomEvent.ParticipantConnected, (p) => events.push(`joined ${p.identity}`))
      .on(RoomEvent.ParticipantDisconnected, (p) => events.push(`left ${p.identity}`))
      .on(RoomEvent.TrackMuted, (_pub, p) => events.push(`muted ${p.identity}`))
      .on(RoomEvent.TrackUnmuted, (_pub, p) => events.push(`unmuted ${p.identity}`))
      .on(RoomEvent.ParticipantAttributesChanged, (changed, p) =>
        events.push(`attributes ${p.identity} ${JSON.stringify(changed)}`),
      )
      .on(RoomEvent.Disconnected, (reason) => events.push(`disconnected ${String(reason)}`));
    await room.connect(url, token);
    return room.localParticipant.identity;
  },

  async publish(): Promise<void> {
    await room!.localParticipant.setMicrophoneEnabled(true, {
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
    });
  },

  async mute(muted: boolean): Promise<void> {
    await room!.localParticipant.setMicrophoneEnabled(!muted);
  },

  async setDeaf(deaf: boolean): Promise<void> {
    await room!.localParticipant.setAttributes({ deaf: deaf ? "1" : "" });
  },

  /** The strongest frequency in what one remote participant sends, and its level in dB. */
  tone(identity: string): { hz: number; db: number } | null {
    const h = heard.get(identity);
    if (!h) return null;
    const bins = new Float32Array(h.analyser.frequencyBinCount);
    h.analyser.getFloatFrequencyData(bins);
    let best = 0;
    for (let i = 1; i < bins.length; i++) if (bins[i] > bins[best]) best = i;
    return { hz: (best * audio.sampleRate) / h.analyser.fftSize, db: bins[best] };
  },

  /** The microphone track this page publishes (no identity) or one participant's received audio, for a caller's own analysis. */
  track(identity?: string): MediaStreamTrack | null {
    if (identity === undefined)
      return room?.localParticipant.getTrackPublication(Track.Source.Microphone)?.track?.mediaStreamTrack ?? null;
    return heard.get(identity)?.track ?? null;
  },

  state() {
    const r = room!;
    return {
      state: r.state,
      identity: r.localParticipant.identity,
      remotes: [...r.remoteParticipants.values()].map((p) => ({
        identity: p.identity,
        attributes: { ...p.attributes },
        microphone: p.isMicrophoneEnabled,
        tracks: p.audioTrackPublications.size,
        quality: p.connectionQuality,
      })),
      speakers: r.activeSpeakers.map((p) => p.identity),
      heard: [...heard.keys()].sort(),
      events: [...events],
    };
  },

  /** Connect a room with a token and report how it was refused. */
  async tryJoin(url: string, token: string): Promise<string> {
    const probe = new Room();
    try {
      await probe.connect(url, token, { maxRetries: 0 });
      await probe.disconnect();
      return "joined";
    } catch (e) {
      return e instanceof Error ? e.message : String(e);
    }
  },

  async leave(): Promise<void> {
    await room?.disconnect();
  },
};

declare global {
  interface Window {
    media: typeof api;
  }
}
window.media = api;
