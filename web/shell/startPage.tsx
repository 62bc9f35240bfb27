import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { parseViewerParams } from "../bridge/viewerWindow";
import { refuseStrayDrops } from "./pageGuards";
import { RootView } from "./RootView";
import { followStoredTheme } from "./theme";
import { ViewerWindow } from "./ViewerWindow";

/**
 * What every page does once its store and controller exist: take the stored theme and follow
 * other windows' changes, then mount the viewer at once or, in the main window, the root view
 * as soon as the stored session token has been read.
 */
export function startPage(
  element: HTMLElement,
  tokenRead: Promise<unknown>,
  search: string = window.location.search,
): void {
  followStoredTheme();
  refuseStrayDrops();
  const root = createRoot(element);
  const viewer = parseViewerParams(search);
  if (viewer !== null) {
    root.render(
      <StrictMode>
        <ViewerWindow params={viewer} />
      </StrictMode>,
    );
    return;
  }
  const mount = () =>
    root.render(
      <StrictMode>
        <RootView />
      </StrictMode>,
    );
  // An unreadable store counts as no session: the login screen shows.
  tokenRead.then(mount, mount);
}
