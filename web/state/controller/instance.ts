// The page's one AppController, over the page's store. Screens import `controller` from here;
// the root view renders after `controller.tokenRead` (the stored session token has been read).
//
// Defaults used here: the page's ApiClient against "https://" + the service host, RealtimeSocket,
// the host bridge (window title, attention, notifications, unread badge), the session token store
// (on the desktop the host's protected credential store; local storage only in a plain browser),
// the real clock, and the window's focus and blur.
import { playMentionSound, playMessageSound } from "../../calls/sounds";
import { rememberEmoji } from "../emoji";
import { sessionTokenStore } from "../sessionTokenStore";
import { appStore } from "../store";
import { AppController } from "./AppController";

export const controller = new AppController({
  store: appStore,
  sounds: { playMessageSound, playMentionSound },
  rememberEmoji,
  tokenStore: sessionTokenStore,
});
