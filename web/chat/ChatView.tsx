import { useEffect, useState, type DragEvent } from "react";
import { VoiceRoomPanel } from "../calls/VoiceRoomPanel";
import type { Chat } from "../service/types";
import { GroupDialog } from "../shell/GroupDialog";
import { controller } from "../state/controller/instance";
import { errorText } from "./kit/errorText";
import { RegionBoundary } from "./kit/RegionBoundary";
import { ChatHeader } from "./ChatHeader";
import { Composer } from "./Composer";
import { ComposerBus } from "./ComposerBus";
import { MessageList } from "./MessageList";
import { PinBar } from "./overlays/PinBar";
import { SelectionBar } from "./overlays/SelectionBar";
import { clearSelection, useSelection } from "./overlays/selection";

function carriesFiles(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

/** The open chat: header, voice room, pins, messages, and the composer or the selection bar. */
export function ChatView({ chat }: { chat: Chat }) {
  const [callError, setCallError] = useState("");
  const [groupOpen, setGroupOpen] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [shownChat, setShownChat] = useState(chat.id);
  const selection = useSelection();
  const selecting = selection !== null && selection.chatId === chat.id;

  // Another chat opened: nothing of the previous one stays on screen, not even for one frame.
  if (shownChat !== chat.id) {
    setShownChat(chat.id);
    setCallError("");
    setGroupOpen(false);
    setDragging(false);
  }

  // The selection ends with a change of chat and when the view goes away.
  useEffect(() => () => clearSelection(), [chat.id]);

  useEffect(() => {
    if (!selecting) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") clearSelection();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selecting]);

  const startCall = () => {
    setCallError("");
    const calls = controller.calls;
    const started = chat.kind === "direct" ? calls.startDirect(chat.id) : calls.joinGroup(chat.id);
    const chatId = chat.id;
    started.catch((error: unknown) => {
      // A failure that comes after another chat opened belongs to nobody on screen.
      if (controller.store.get().currentChat === chatId) setCallError(errorText(error));
    });
  };

  const onDragEnter = (event: DragEvent) => {
    if (carriesFiles(event)) setDragging(true);
  };
  const onDragOver = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDragLeave = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    const to = event.relatedTarget;
    if (to instanceof Node && event.currentTarget.contains(to)) return;
    setDragging(false);
  };
  const onDrop = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    setDragging(false);
    const files = Array.from(event.dataTransfer.files ?? []);
    if (files.length > 0) ComposerBus.attach(files);
  };

  return (
    <section
      className="chat"
      onDragEnter={onDragEnter}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      {dragging && <div className="drop-zone">Отпусти, чтобы отправить</div>}
      <ChatHeader chat={chat} callError={callError} onCall={startCall} onOpenGroup={() => setGroupOpen(true)} />
      {chat.kind === "group" && <VoiceRoomPanel chat={chat} onJoin={startCall} />}
      <PinBar chat={chat} />
      <RegionBoundary region="message list" className="messages" resetKey={chat.id}>
        <MessageList key={chat.id} chat={chat} />
      </RegionBoundary>
      {selecting && <SelectionBar chat={chat} ids={selection.ids} />}
      <div style={selecting ? { display: "none" } : undefined}>
        <Composer chatId={chat.id} />
      </div>
      {groupOpen && <GroupDialog chat={chat} onClose={() => setGroupOpen(false)} />}
    </section>
  );
}
