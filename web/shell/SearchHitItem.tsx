import { listTime } from "../chat/kit/time";
import type { Chat, SearchHit } from "../service/types";
import { chatTitle, displayName } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { SearchSnippet } from "./SearchSnippet";

export interface SearchHitItemProps {
  hit: SearchHit;
  chat: Chat;
  query: string;
}

/** One message found by the search; a click opens its chat at the message. */
export function SearchHitItem({ hit, chat, query }: SearchHitItemProps) {
  const meId = useAppStore((s) => s.me?.id);
  const sender = useAppStore((s) => s.users[hit.sender_id]);
  // Read with the users in the store so that a direct chat's title follows renames.
  const title = useAppStore((s) => chatTitle(chat, meId, s));

  const jump = () => {
    // A jump that cannot reach the message simply does not happen.
    controller.jumpTo(hit.chat_id, hit.id).catch(() => {});
  };

  return (
    <button type="button" className="chat-item found" onClick={jump}>
      <div className="chat-info">
        <div className="chat-row">
          <span className="chat-title">
            {chat.kind === "group" && <span className="group-mark">#</span>}
            {title}
          </span>
          <span className="time">{listTime(hit.created_at)}</span>
        </div>
        <div className="preview">
          {chat.kind === "group" && (
            <>
              <b>{displayName(sender)}</b>
              {": "}
            </>
          )}
          <SearchSnippet text={hit.body} query={query} />
        </div>
      </div>
    </button>
  );
}
