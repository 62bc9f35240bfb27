import { lazy, Suspense, useEffect, useRef } from "react";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { enableStartAtLoginOnce } from "./firstRun";
import { LoginScreen } from "./LoginScreen";

const RootParts = lazy(() => import("./RootParts"));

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

  return (
    <>
      {!loggedIn && <LoginScreen />}
      <Suspense fallback={null}>
        <RootParts loggedIn={loggedIn} />
      </Suspense>
    </>
  );
}
