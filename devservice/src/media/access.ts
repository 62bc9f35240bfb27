import { signRoomToken, verifyRoomToken, type MediaKey, type RoomClaims, type TokenCheck } from "./token";

export const TOKEN_TTL_SECONDS = 6 * 60 * 60;

// Who may enter which room. The chat service hands out a token together with
// the right to use it; a correctly signed token for a room its holder was never
// let into (a made-up room, another call) is still refused.
export class MediaAccess {
  private grants = new Map<string, Map<string, number>>();

  constructor(
    private readonly key: MediaKey,
    /** The room server's address as clients reach it. */
    public url: string,
  ) {}

  join(room: string, identity: string, name?: string): { url: string; token: string } {
    const expiresAt = Math.floor(Date.now() / 1000) + TOKEN_TTL_SECONDS;
    let members = this.grants.get(room);
    if (!members) {
      members = new Map();
      this.grants.set(room, members);
    }
    members.set(identity, expiresAt);
    return { url: this.url, token: signRoomToken(this.key, { room, identity, name }, TOKEN_TTL_SECONDS) };
  }

  admit(token: string, nowSeconds = Math.floor(Date.now() / 1000)): TokenCheck {
    const check = verifyRoomToken(this.key, token, nowSeconds);
    if (!check.ok) return check;
    if (!this.isGranted(check.claims, nowSeconds)) {
      return { ok: false, error: `identity ${check.claims.identity} was not let into room ${check.claims.room}` };
    }
    return check;
  }

  private isGranted(claims: RoomClaims, nowSeconds: number): boolean {
    const until = this.grants.get(claims.room)?.get(claims.identity);
    return until !== undefined && until > nowSeconds;
  }
}
