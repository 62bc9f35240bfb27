import { useEffect, useRef } from "react";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { enableStartAtLoginOnce } from "./firstRun";
import { LoginScreen } from "./LoginScreen";
import { MainLayout } from "./MainLayout";
import { slots } from "./slots";

const readLoggedIn = () => controller.loggedIn;

/** The main window's root: the layout while signed in, the login screen otherwise. */
export function RootView() {
  // Re-read on every store notification: login sets `me`, every logout resets the store.
  const loggedIn = useAppStore(readLoggedIn);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    controller.start();
    void enableStartAtLoginOnce();
  }, []);

  const UpdateChecker = slots.UpdateChecker();
  const OverlayHost = slots.OverlayHost();
  return (
    <>
      {loggedIn ? <MainLayout /> : <LoginScreen />}
      {UpdateChecker && <UpdateChecker />}
      {OverlayHost && <OverlayHost />}
    </>
  );
}
