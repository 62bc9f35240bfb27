import type { MouseEvent } from "react";
import type { Message } from "../service/types";
import { controller } from "../state/controller/instance";
import { ComposerBus } from "./ComposerBus";
import { openForwardDialog } from "./overlays/dialogs";
import { confirmDeleteMessage } from "./overlays/menus";
import { openMenu } from "./overlays/overlayStore";
import { isForwardable } from "./overlays/selection";

/** The emoji the user has given to a message. */
export function myReactions(m: Message, me: number | null): string[] {
  if (me === null || !m.reactions) return [];
  return Object.keys(m.reactions).filter((emoji) => m.reactions[emoji]?.includes(me));
}

/** The hover bar of quick actions beside a bubble. */
export function MessageActions({ m, mine, me }: { m: Message; mine: boolean; me: number }) {
  const openReactions = (event: MouseEvent<HTMLButtonElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    openMenu(
      {
        clientX: rect.left,
        clientY: rect.bottom + 4,
        timeStamp: event.timeStamp,
        preventDefault: () => event.preventDefault(),
      },
      [],
      { picked: myReactions(m, me), onPick: (emoji) => void controller.react(m, emoji).catch(() => {}) },
    );
  };
  return (
    <div className="msg-actions">
      <button type="button" title="Реакция" onMouseDown={(e) => e.stopPropagation()} onClick={openReactions}>
        ☺
      </button>
      <button type="button" title="Ответить" onClick={() => ComposerBus.reply(m)}>
        ↩
      </button>
      {isForwardable(m) && (
        <button type="button" title="Переслать" onClick={() => openForwardDialog(m)}>
          ↪
        </button>
      )}
      {mine && m.kind === "text" && (
        <button type="button" title="Изменить" onClick={() => ComposerBus.edit(m)}>
          ✎
        </button>
      )}
      {mine && (
        <button type="button" title="Удалить" onClick={() => confirmDeleteMessage(m)}>
          🗑
        </button>
      )}
    </div>
  );
}
