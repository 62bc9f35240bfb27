// Plain decisions of the call controller: new call states and the participants list.
import type { CallState, ConnectionQuality, Participant } from "../state/types";
import type { RoomLocalParticipant, RoomParticipantBase, RoomRemoteParticipant } from "./room";

export function newCallState(fields: Pick<CallState, "chatId" | "kind" | "call" | "phase">): CallState {
  return { ...fields, muted: false, deaf: false, participants: [], startedAt: null, error: null };
}

const QUALITIES: readonly ConnectionQuality[] = ["excellent", "good", "poor", "lost", "unknown"];

export function qualityOf(value: string): ConnectionQuality {
  return QUALITIES.includes(value as ConnectionQuality) ? (value as ConnectionQuality) : "unknown";
}

function participantOf(p: RoomParticipantBase, deaf: boolean, speaking: (id: number) => boolean): Participant {
  const id = Number(p.identity);
  return { id, speaking: speaking(id), muted: !p.isMicrophoneEnabled, deaf, quality: qualityOf(p.connectionQuality) };
}

/** The user first, with the own deaf state; then the others, deaf when their attribute says "1". */
export function buildParticipants(
  local: RoomLocalParticipant,
  remotes: RoomRemoteParticipant[],
  ownDeaf: boolean,
  meters: { speaking(id: number): boolean },
): Participant[] {
  const speaking = (id: number) => meters.speaking(id);
  return [
    participantOf(local, ownDeaf, speaking),
    ...remotes.map((p) => participantOf(p, p.attributes.deaf === "1", speaking)),
  ];
}
