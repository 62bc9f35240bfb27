import { OverlayHost } from "../chat/overlays/OverlayHost";
import { MainLayout } from "./MainLayout";
import { RegionBoundary } from "../chat/kit/RegionBoundary";
import { UpdateChecker } from "./UpdateChecker";

/**
 * Everything of the main window but the login screen, in a chunk of its own: the login screen
 * paints without waiting for the chats, the calls and the dialogs to be compiled. The page asks
 * for this chunk as soon as the root mounts, signed in or not (the update checker and the overlay
 * host run on the login screen too).
 */
export default function RootParts({ loggedIn }: { loggedIn: boolean }) {
  return (
    <>
      {loggedIn && <MainLayout />}
      <UpdateChecker />
      <RegionBoundary region="overlays">
        <OverlayHost />
      </RegionBoundary>
    </>
  );
}
