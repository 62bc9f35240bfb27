import { useAppStore } from "../state/useAppStore";
import type { AppState } from "../state/types";
import { ChatPane } from "./ChatPane";
import { Sidebar } from "./Sidebar";
import { slots } from "./slots";

const openChatRecord = (s: AppState) => (s.currentChat === null ? null : (s.chats[s.currentChat] ?? null));

/** The signed-in screen: the sidebar and the main column. */
export function MainLayout() {
  const hasUpdate = useAppStore((s) => s.update !== null);
  const inCall = useAppStore((s) => s.call !== null);
  const chat = useAppStore(openChatRecord);
  const UpdateBanner = slots.UpdateBanner();
  const CallBar = slots.CallBar();
  const IncomingCallOverlay = slots.IncomingCallOverlay();

  return (
    <div className="app">
      <Sidebar />
      <main className="main">
        {hasUpdate && UpdateBanner && <UpdateBanner />}
        {inCall && CallBar && <CallBar />}
        <ChatPane chat={chat} />
      </main>
      {IncomingCallOverlay && <IncomingCallOverlay />}
    </div>
  );
}
