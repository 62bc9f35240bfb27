import { memo, type MouseEvent } from "react";
import type { Message } from "../service/types";
import { controller } from "../state/controller/instance";
import { displayName, previewText, systemParts } from "../state/controller/display";
import { useAppStore } from "../state/useAppStore";
import { linkPattern } from "./kit/textTokens";
import { clockTime } from "./kit/time";
import { Linkify } from "./kit/Linkify";
import { CallRecordLine } from "./CallRecordLine";
import { openMessageMenu, openUserMenu } from "./overlays/menus";
import { isSelectable, toggleSelect } from "./overlays/selection";
import { FileBox } from "./FileBox";
import { GifView } from "./GifView";
import { ImageView } from "./ImageView";
import { LinkCard } from "./LinkCard";
import { firstLink } from "./linkPreviews";
import { ticksLook, type RowProps } from "./listModel";
import { MessageActions } from "./MessageActions";
import { ReactionsRow } from "./ReactionsRow";

function isPinned(pins: readonly Message[] | undefined, id: number): boolean {
  return pins !== undefined && pins.some((p) => p.id === id);
}

function Body({ m }: { m: Message }) {
  switch (m.kind) {
    case "image":
      return <ImageView m={m} />;
    case "gif":
      return <GifView m={m} />;
    case "file":
      return <FileBox m={m} />;
    default: {
      const text = typeof m.body === "string" ? m.body : "";
      return (
        <>
          <div className="text">
            <Linkify text={text} />
          </div>
          {!m.deleted && firstLink(text, linkPattern) !== null && <LinkCard text={text} />}
        </>
      );
    }
  }
}

function Bubble(props: RowProps) {
  const { m, mine, showName, senderName, reply, replyName, read, readers, me } = props;
  const pinned = useAppStore((s) => isPinned(s.pins[m.chat_id], m.id));
  const sender = useAppStore((s) => (showName ? s.users[m.sender_id] : undefined));
  const fwdUser = useAppStore((s) => (m.fwd_from != null ? s.users[m.fwd_from] : undefined));
  const ticks = mine ? ticksLook(read, readers) : null;

  const senderMenu = (event: MouseEvent) => openUserMenu(event, sender);
  const forwardedMenu = (event: MouseEvent) => {
    if (fwdUser) openUserMenu(event, fwdUser);
  };

  return (
    <div className="bubble">
      {showName && (
        <div className="sender" onContextMenu={senderMenu}>
          {senderName}
        </div>
      )}
      {m.fwd_from != null && (
        <div className="forwarded" onContextMenu={forwardedMenu}>
          {"↪ Переслано от "}
          <b>{m.fwd_from === me ? "тебя" : displayName(fwdUser)}</b>
        </div>
      )}
      {reply && (
        <button
          type="button"
          className="reply-quote"
          title="Перейти к сообщению"
          onClick={() => void controller.jumpTo(m.chat_id, reply.id).catch(() => {})}
        >
          <b>{replyName}</b>
          {previewText(reply)}
        </button>
      )}
      <Body m={m} />
      <ReactionsRow m={m} me={me} />
      <div className="meta">
        {pinned && <span title="Закреплено">📌 </span>}
        {m.edited_at ? "ред. " : ""}
        {clockTime(m.created_at)}
        {ticks && (
          <span className={ticks.className} title={ticks.title}>
            {ticks.text}
          </span>
        )}
      </div>
    </div>
  );
}

function Row(props: RowProps) {
  const { m, mine, grouped, selected, me } = props;

  if (m.kind === "system") {
    const { name, rest } = systemParts(m);
    return (
      <div className="call-msg" data-id={m.id}>
        {"👋 "}
        {name !== null && <bdi>{name}</bdi>}
        {rest + " · " + clockTime(m.created_at)}
      </div>
    );
  }

  const menu = (event: MouseEvent) => openMessageMenu(event, m);

  if (m.kind === "call") {
    return (
      <div data-id={m.id} onContextMenu={menu}>
        <CallRecordLine m={m} mine={mine} />
        <ReactionsRow m={m} me={me} center />
      </div>
    );
  }

  const selecting = selected !== undefined;
  const className = "msg" + (mine ? " mine" : "") + (grouped ? " grouped" : "") + (selected ? " picked" : "");
  const pickClick = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    toggleSelect(m);
  };
  return (
    <div className={className} data-id={m.id} onContextMenu={menu} onClickCapture={selecting ? pickClick : undefined}>
      {selecting && isSelectable(m) && (
        <span className={selected ? "pick on" : "pick"} aria-hidden="true">
          {selected ? "✓" : ""}
        </span>
      )}
      <Bubble {...props} />
      {!m.deleted && <MessageActions m={m} mine={mine} me={me} />}
    </div>
  );
}

/** One message of the list; drawn again only when one of its values changes. */
export const MessageRow = memo(Row);
