import { useState } from "react";
import type { Chat, Message } from "../../service/types";
import { displayName, previewText } from "../../state/controller/display";
import { controller } from "../../state/controller/instance";
import { useAppStore } from "../../state/useAppStore";
import { pinHeading } from "./panelsModel";

const noPins: Message[] = [];

/** One pinned message of the chat at a time; a click jumps to it and moves on to the next. */
export function PinBar({ chat }: { chat: Chat }) {
  const pins = useAppStore((s) => s.pins[chat.id] ?? noPins);
  const users = useAppStore((s) => s.users);
  const me = useAppStore((s) => s.me);
  const [index, setIndex] = useState(0);
  const [seen, setSeen] = useState({ chatId: chat.id, count: pins.length });

  let shownIndex = index;
  if (seen.chatId !== chat.id || seen.count !== pins.length) {
    setSeen({ chatId: chat.id, count: pins.length });
    setIndex(0);
    shownIndex = 0;
  }
  if (pins.length === 0) return null;

  const position = shownIndex % pins.length;
  const pin = pins[position];
  const jump = () => {
    controller.jumpTo(chat.id, pin.id).catch((error: unknown) => console.warn(error));
    setIndex(position + 1);
  };

  return (
    <div className="pin-bar">
      <button type="button" className="pin-main" title="Перейти к сообщению" onClick={jump}>
        <span className="pin-mark">📌</span>
        <span className="pin-text">
          <b>
            {pinHeading(
              position,
              pins.length,
              displayName(users[pin.sender_id] ?? (me?.id === pin.sender_id ? me : undefined)),
            )}
          </b>
          <span>{previewText(pin)}</span>
        </span>
      </button>
      <button
        type="button"
        className="icon-btn"
        title="Открепить"
        onClick={() => void controller.togglePin(pin).catch(() => {})}
      >
        ✕
      </button>
    </div>
  );
}
