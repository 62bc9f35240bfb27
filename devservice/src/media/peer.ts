import {
  RTCPeerConnection,
  RTCRtpCodecParameters,
  useAudioLevelIndication,
  type RTCIceCandidate,
  type RtpPacket,
} from "werift";

// Peer connections of the room server: Opus only, loopback candidates only,
// no STUN (werift's default configuration names a public server).

export const OPUS_PAYLOAD_TYPE = 111;

export function newPeer(): RTCPeerConnection {
  return new RTCPeerConnection({
    iceServers: [],
    // One transport from the first offer on: werift gathers a socket for every new section of an
    // offer made before the bundle is agreed and never closes those the answer bundles away.
    bundlePolicy: "max-bundle",
    iceUseIpv4: false,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: ["127.0.0.1"],
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
    codecs: {
      audio: [
        new RTCRtpCodecParameters({
          mimeType: "audio/opus",
          clockRate: 48000,
          channels: 2,
          payloadType: OPUS_PAYLOAD_TYPE,
          parameters: "minptime=10;useinbandfec=1",
        }),
      ],
      // Nothing is sent or received as video; the codec lets the video sections a client offers to
      // receive on be answered (unused) instead of failing the whole offer.
      video: [new RTCRtpCodecParameters({ mimeType: "video/VP8", clockRate: 90000, payloadType: 96 })],
    },
    headerExtensions: { audio: [useAudioLevelIndication()] },
  });
}

export interface CandidateInit {
  candidate: string;
  sdpMid?: string | null;
  sdpMLineIndex?: number | null;
  usernameFragment?: string | null;
}

export function parseCandidateInit(text: string): CandidateInit | null {
  try {
    const value = JSON.parse(text) as Partial<CandidateInit> | null;
    if (!value || typeof value.candidate !== "string") return null;
    return {
      candidate: value.candidate,
      sdpMid: typeof value.sdpMid === "string" ? value.sdpMid : null,
      sdpMLineIndex: typeof value.sdpMLineIndex === "number" ? value.sdpMLineIndex : null,
    };
  } catch {
    return null;
  }
}

/** Only loopback candidates take part: the room server is reachable on this machine alone. */
export function isLoopbackCandidate(candidate: string): boolean {
  const fields = candidate.replace(/^a=/, "").split(" ");
  const address = fields[4] ?? "";
  return address.startsWith("127.") || address === "::1";
}

export function candidateJson(candidate: RTCIceCandidate): string {
  return JSON.stringify({
    candidate: candidate.candidate,
    sdpMid: candidate.sdpMid,
    sdpMLineIndex: candidate.sdpMLineIndex,
  });
}

/** The msid track id of each media section, by mid. */
export function msidTracksByMid(sdp: string): Map<string, string> {
  const found = new Map<string, string>();
  for (const section of sdp.split(/\r?\nm=/).slice(1)) {
    const mid = /\r?\na=mid:(\S+)/.exec(section)?.[1];
    const track = /\r?\na=msid:\S+ (\S+)/.exec(section)?.[1];
    if (mid && track) found.set(mid, track);
  }
  return found;
}

/** RFC 6464 level (0 loudest … 127 silence) as a linear amplitude 0…1. */
export function audioLevelOf(extensions: Record<string, unknown> | undefined): number | null {
  const value = extensions?.["urn:ietf:params:rtp-hdrext:ssrc-audio-level"] as { level?: number } | undefined;
  if (!value || typeof value.level !== "number") return null;
  return Math.pow(10, -value.level / 20);
}

export type { RtpPacket };
