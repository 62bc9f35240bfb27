import { CallBar } from "../calls/CallBar";
import { IncomingCallOverlay } from "../calls/IncomingCallOverlay";
import { useAppStore } from "../state/useAppStore";
import type { AppState } from "../state/types";
import { ChatPane } from "./ChatPane";
import { RegionBoundary } from "../chat/kit/RegionBoundary";
import { Sidebar } from "./Sidebar";
import { UpdateBanner } from "./UpdateBanner";

const openChatRecord = (s: AppState) => (s.currentChat === null ? null : (s.chats[s.currentChat] ?? null));

/** The signed-in screen: the sidebar and the main column. */
export function MainLayout() {
  const hasUpdate = useAppStore((s) => s.update !== null);
  const inCall = useAppStore((s) => s.call !== null);
  const chat = useAppStore(openChatRecord);

  return (
    <div className="app">
      <RegionBoundary region="sidebar" className="sidebar">
        <Sidebar />
      </RegionBoundary>
      <main className="main">
        {hasUpdate && <UpdateBanner />}
        {inCall && (
          <RegionBoundary region="call bar" className="call-bar">
            <CallBar />
          </RegionBoundary>
        )}
        <RegionBoundary region="chat view" className="chat" resetKey={chat?.id ?? null}>
          <ChatPane chat={chat} />
        </RegionBoundary>
      </main>
      <RegionBoundary region="incoming call">
        <IncomingCallOverlay />
      </RegionBoundary>
    </div>
  );
}
