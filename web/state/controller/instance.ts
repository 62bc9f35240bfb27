// The page's one AppController, over the page's store. Import `controller` from here;
// `controller.tokenRead` resolves when the stored session token has been read.
import { playMentionSound, playMessageSound } from "../../calls/sounds";
import { appStore } from "../store";
import { AppController } from "./AppController";

export const controller = new AppController({
  store: appStore,
  sounds: { playMessageSound, playMentionSound },
});
