import { gunzipSync } from "node:zlib";
import { JoinRequest, WrappedJoinRequest, WrappedJoinRequest_Compression } from "@livekit/protocol";

// The join request of the single-connection signalling: a WrappedJoinRequest in the `join_request`
// query parameter, base64 with the URL-safe alphabet, its JoinRequest gzipped or not.

const MAX_JOIN_REQUEST = 256 * 1024;

/** The request as the client sent it, or null when it cannot be read. */
export function readJoinRequest(param: string | null): JoinRequest | null {
  if (param === null || param === "" || param.length > MAX_JOIN_REQUEST) return null;
  try {
    const wrapped = WrappedJoinRequest.fromBinary(
      new Uint8Array(Buffer.from(param.replace(/-/g, "+").replace(/_/g, "/"), "base64")),
    );
    let bytes: Uint8Array = wrapped.joinRequest;
    if (wrapped.compression === WrappedJoinRequest_Compression.GZIP) {
      bytes = gunzipSync(bytes, { maxOutputLength: MAX_JOIN_REQUEST * 8 });
    } else if (wrapped.compression !== WrappedJoinRequest_Compression.NONE) {
      return null;
    }
    return JoinRequest.fromBinary(bytes);
  } catch {
    return null;
  }
}
