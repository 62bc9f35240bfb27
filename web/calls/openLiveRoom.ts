// The room client (livekit-client) is a chunk of its own, loaded with the first room, not with the page.
import type { RoomFactory } from "./room";

export const openLiveRoom: RoomFactory = async (options) => {
  const { createLiveRoom } = await import("./liveRoom");
  return createLiveRoom(options);
};
