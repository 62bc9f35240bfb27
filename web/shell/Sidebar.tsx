import { useMemo, useRef, useState, type ReactNode } from "react";
import type { SearchHit } from "../service/types";
import { chatTitle } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import { appStore } from "../state/store";
import { useAppStore } from "../state/useAppStore";
import { ChatListItem } from "./ChatListItem";
import { emptyListNote, knownHits, listChats } from "./chatList";
import { searchTerm, useMessageSearch } from "./messageSearch";
import { NewChatDialog } from "./NewChatDialog";
import { SearchHitItem } from "./SearchHitItem";
import { SettingsDialog } from "./SettingsDialog";
import { SidebarHead } from "./SidebarHead";
import { useListWindow } from "./useListWindow";

type SidebarDialog = "new" | "settings" | null;

const searchMessages = (q: string): Promise<SearchHit[]> => controller.api.search(q);

/** The left column: the user's head, the search field, the chats and the message hits. */
export function Sidebar() {
  const chats = useAppStore((s) => s.chats);
  const users = useAppStore((s) => s.users);
  const me = useAppStore((s) => s.me);
  const currentChat = useAppStore((s) => s.currentChat);
  const [dialog, setDialog] = useState<SidebarDialog>(null);
  const [query, setQuery] = useState("");
  const hits = useMessageSearch(query, searchMessages);

  const listed = useMemo(
    () => listChats(chats, (chat) => chatTitle(chat, me?.id, { ...appStore.get(), users }), query),
    [chats, users, me, query],
  );
  const shownHits = useMemo(() => (hits === null ? [] : knownHits(hits, chats)), [hits, chats]);
  const note = emptyListNote(listed.length, hits, query);
  const listRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  // Only the chats near the viewport are in the page: a list of thousands costs what is on screen.
  const ids = useMemo(() => listed.map(({ chat }) => chat.id), [listed]);
  const { stretches, rowsStyle, gapStyle, onScroll, onFocus, onBlur } = useListWindow(listRef, rowsRef, ids);
  // One flat list of children, so that a chat's item is the same element in whichever stretch it is.
  const items: ReactNode[] = [];
  stretches.forEach((stretch, i) => {
    if (i > 0) items.push(<div key={`gap${i}`} aria-hidden style={gapStyle(i)} />);
    for (const { chat, title } of listed.slice(stretch.start, stretch.end))
      items.push(<ChatListItem key={chat.id} chat={chat} title={title} active={chat.id === currentChat} />);
  });
  const closeDialog = () => setDialog(null);
  // The settings show the user's own record: a press before it is known is dropped, so that the
  // dialog does not open unasked when the record arrives.
  const openSettings = () => {
    if (me !== null) setDialog("settings");
  };

  return (
    <aside className="sidebar">
      <SidebarHead onSettings={openSettings} onNewChat={() => setDialog("new")} />
      <input
        className="search"
        placeholder="Поиск по чатам и сообщениям"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") setQuery("");
        }}
      />
      <div className="chat-list" ref={listRef} onScroll={onScroll}>
        {note !== null && <div className="empty-side">{note}</div>}
        <div className="chat-rows" ref={rowsRef} style={rowsStyle} onFocus={onFocus} onBlur={onBlur}>
          {items}
        </div>
        {hits !== null && hits.length > 0 && (
          <>
            <div className="side-section">Сообщения</div>
            {shownHits.map((hit) => (
              <SearchHitItem key={hit.id} hit={hit} chat={chats[hit.chat_id]} query={query} />
            ))}
          </>
        )}
        {hits !== null && hits.length === 0 && searchTerm(query) !== null && (
          <div className="side-section muted">Сообщений не нашлось</div>
        )}
      </div>
      {dialog === "new" && <NewChatDialog onClose={closeDialog} />}
      {dialog === "settings" && <SettingsDialog onClose={closeDialog} />}
    </aside>
  );
}
