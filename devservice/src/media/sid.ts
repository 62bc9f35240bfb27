import { randomBytes } from "node:crypto";

/** A new server id for a room, participant or track: the prefix, "_", then random characters. */
export function newSid(prefix: string): string {
  return `${prefix}_${randomBytes(6).toString("base64url")}`;
}
