// The input area at the foot of the chat view: text, replies and edits, mention hints, staged
// attachments, GIFs and emoji, and a draft per chat. The chat view mounts it once and it follows the
// chat it is given.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ClipboardEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import type { GifItem, Message, User } from "../service/types";
import { controller } from "../state/controller/instance";
import { isLostAnswer, type UnsureSend } from "../state/controller/unsureSend";
import { displayName, previewText } from "../state/controller/display";
import { useUploadBatches } from "../state/files/hooks";
import { prepareImage } from "../state/files/images";
import { enqueueUploads } from "../state/files/instance";
import { historyOf } from "../state/history";
import { useAppStore } from "../state/useAppStore";
import { ComposerAttachPanel } from "./ComposerAttachPanel";
import { ComposerBus, type ComposerMode } from "./ComposerBus";
import { ComposerHints } from "./ComposerHints";
import { GifPicker } from "./GifPicker";
import { UploadsPanel } from "./overlays/UploadsPanel";
import { addFiles, StagedAttachments } from "./composer/attachments";
import { draftsOf } from "./composer/drafts";
import { applyHint, hintQuery, mentionHints, moveHint } from "./composer/hints";
import { closeOpenOverlay, insertIntoField, openComposerEmoji, openFieldMenu, rememberGif } from "./composer/parts";
import { canSend, fieldKeyAction, lastOwnText, MAX_FIELD_HEIGHT, MAX_TEXT_LENGTH, planSend } from "./composer/sending";
import { errorText } from "./kit";

/** The emoji popup opens this far above the button or field that opens it. */
const EMOJI_POPUP_RISE = 340;

export interface ComposerProps {
  chatId: number;
}

const noMembers: number[] = [];

export function Composer({ chatId }: ComposerProps) {
  const members = useAppStore((s) => s.chats[chatId]?.members ?? noMembers);
  const users = useAppStore((s) => s.users);
  const me = useAppStore((s) => s.me);
  const history = useAppStore((s) => s.messages[chatId]);
  const batches = useUploadBatches();

  const [text, setText] = useState("");
  const [caret, setCaret] = useState(0);
  const [hintIndex, setHintIndex] = useState(0);
  const [hintsDismissed, setHintsDismissed] = useState(false);
  const [keep, setKeep] = useState(false);
  const [mode, setMode] = useState<ComposerMode | null>(null);
  const [gifPickerOpen, setGifPickerOpen] = useState(false);
  const [error, setError] = useState("");

  const [staging] = useState(() => new StagedAttachments());
  const staged = useSyncExternalStore(staging.subscribe, staging.get, staging.get);
  const hasStaged = staged.images.length > 0 || staged.files.length > 0;

  const field = useRef<HTMLTextAreaElement>(null);
  const drafts = useRef(draftsOf(me?.id ?? null));
  drafts.current = draftsOf(me?.id ?? null);
  /** The chat shown now, for replies that arrive after the user moved on. */
  const shownChat = useRef(chatId);
  /** A text send or edit is on its way; further presses send nothing. */
  const sending = useRef(false);
  /** A text whose answer was lost: Enter does not send the same text again until its fate is known. */
  const unsure = useRef<UnsureSend | null>(null);
  const composing = useRef(false);
  const latest = useRef({ text, mode });
  latest.current = { text, mode };

  const storeDraft = useCallback((id: number, value: string) => {
    if (value === "") drafts.current.delete(id);
    else drafts.current.set(id, value);
  }, []);

  /** Text typed while editing is not kept as the chat's draft once the edit is given up. */
  const dropEditDraft = useCallback((id: number) => {
    const { text: current, mode: currentMode } = latest.current;
    if (currentMode?.kind === "edit" && drafts.current.get(id) === current) drafts.current.delete(id);
  }, []);

  const focusAt = useCallback((position: "end" | number) => {
    requestAnimationFrame(() => {
      const el = field.current;
      if (!el) return;
      el.focus();
      const at = position === "end" ? el.value.length : position;
      el.setSelectionRange(at, at);
      setCaret(at);
    });
  }, []);

  // The chat step: at mount and whenever another chat is given.
  useLayoutEffect(() => {
    shownChat.current = chatId;
    staging.discard();
    const draft = drafts.current.get(chatId) ?? "";
    setText(draft);
    setCaret(draft.length);
    setMode(null);
    setError("");
    setHintsDismissed(false);
    setHintIndex(0);
    field.current?.focus();
    return () => dropEditDraft(chatId);
  }, [chatId, staging, dropEditDraft]);

  useEffect(() => () => staging.discard(), [staging]);

  // Modes through the bus, installed once.
  useEffect(() => {
    ComposerBus.installSet((next) => {
      setMode(next);
      if (next?.kind === "edit") {
        setText(next.m.body);
        setCaret(next.m.body.length);
      }
      focusAt("end");
    });
  }, [focusAt]);

  const add = useCallback(
    async (files: File[]) => {
      setError("");
      await addFiles(staging, files, { prepare: (file) => prepareImage(file), showError: setError });
      field.current?.focus();
    },
    [staging],
  );

  // Files from the bus, installed after every redraw so that it sees the current mode.
  useEffect(() => {
    ComposerBus.installAttach((files) => {
      if (mode?.kind === "edit" || files.length === 0) return;
      void add(files);
    });
  });

  // The field grows with its text up to its maximum, then scrolls; set before the paint.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    const wanted = el.scrollHeight + 2;
    el.style.height = Math.min(wanted, MAX_FIELD_HEIGHT) + "px";
    el.style.overflowY = wanted > MAX_FIELD_HEIGHT ? "auto" : "hidden";
  }, [text]);

  const query = hintQuery(text, caret);
  const hints = useMemo(
    () => (query === null ? [] : mentionHints({ members }, me?.id ?? null, users, query)),
    [query, members, me, users],
  );
  const hintsShown = hints.length > 0 && !hintsDismissed;
  const highlighted = hintsShown ? hintIndex % hints.length : 0;

  const uploadItems = useMemo(
    () => batches.filter((batch) => batch.chatId === chatId).flatMap((batch) => batch.items),
    [batches, chatId],
  );

  const leaveMode = () => {
    if (mode?.kind === "edit") {
      dropEditDraft(chatId);
      setText("");
      setCaret(0);
    }
    setMode(null);
  };

  const chooseHint = (user: User) => {
    if (query === null) return;
    const next = applyHint(text, caret, query, user.nick);
    setText(next.text);
    setCaret(next.caret);
    storeDraft(chatId, next.text);
    setHintsDismissed(true);
    focusAt(next.caret);
  };

  /** Empties the field and leaves the mode, at once for the next key press and on screen. */
  const emptyField = () => {
    latest.current = { text: "", mode: null };
    setText("");
    setCaret(0);
    setMode(null);
  };

  const runSend = async () => {
    if (sending.current) return;
    // Read through the refs: a press that comes before the redraw after a send still runs this
    // render's handler, whose own `text` is the text just sent.
    const now = staging.get();
    const plan = planSend(latest.current.text, now.images.length > 0 || now.files.length > 0, latest.current.mode);
    if (plan.kind === "none") return;
    if (plan.kind === "upload") {
      const { images, files } = staging.take();
      enqueueUploads(chatId, images, files, plan.text, plan.replyTo, keep);
      setKeep(false);
      emptyField();
      drafts.current.delete(chatId);
      return;
    }
    const waiting = unsure.current;
    if (plan.kind === "send" && waiting && waiting.chatId === chatId && waiting.text === plan.text) return;
    setError("");
    sending.current = true;
    const sentIn = chatId;
    const pending = plan.kind === "send" ? controller.beforeSend(chatId, plan.text, plan.replyTo) : null;
    try {
      if (plan.kind === "edit")
        await controller.untilEdited(controller.api.edit(plan.messageId, plan.text), chatId, plan.messageId, plan.text);
      else await controller.send(chatId, plan.text, plan.replyTo);
      drafts.current.delete(sentIn);
      if (shownChat.current === sentIn) emptyField();
    } catch (failure) {
      // The text, the draft and the mode stay, so Enter tries again; after a lost answer only once
      // the service is known not to have stored the message.
      if (shownChat.current === sentIn) setError(errorText(failure));
      if (pending && isLostAnswer(failure)) awaitUnsure(pending);
    } finally {
      sending.current = false;
    }
  };

  const awaitUnsure = (pending: UnsureSend) => {
    unsure.current = pending;
    void controller.settleUnsureSend(pending).then((stored) => {
      if (unsure.current === pending) unsure.current = null;
      if (!stored) return;
      const { chatId: sentIn, text: sentText } = pending;
      if (drafts.current.get(sentIn)?.trim() === sentText) drafts.current.delete(sentIn);
      if (shownChat.current === sentIn && latest.current.text.trim() === sentText) {
        const left = latest.current.mode?.kind === "reply" ? null : latest.current.mode;
        latest.current = { text: "", mode: left };
        setText("");
        setCaret(0);
        setMode((current) => (current?.kind === "reply" ? null : current));
        setError("");
      }
    });
  };

  const sendGif = async (item: GifItem) => {
    setGifPickerOpen(false);
    setError("");
    const replyTo = mode?.kind === "reply" ? mode.m.id : null;
    const sentIn = chatId;
    try {
      const message = await controller.api.sendGif(chatId, item.id, replyTo);
      rememberGif(item);
      controller.ingest(message);
      if (shownChat.current === sentIn) {
        setMode((current) => (current?.kind === "reply" ? null : current));
        field.current?.focus();
      }
    } catch (failure) {
      if (shownChat.current === sentIn) setError(errorText(failure));
    }
  };

  const pickEmoji = (emoji: string) => {
    if (field.current) insertIntoField(field.current, emoji);
  };

  const openEmojiAbove = (el: Element) => {
    const rect = el.getBoundingClientRect();
    openComposerEmoji({ x: rect.left, y: rect.top - EMOJI_POPUP_RISE }, pickEmoji, true);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    closeOpenOverlay();
    const action = fieldKeyAction(
      {
        key: e.key,
        shiftKey: e.shiftKey,
        composing: composing.current || e.nativeEvent.isComposing || e.keyCode === 229,
      },
      { hintsShown, text, hasMode: mode !== null, hasStaged },
    );
    switch (action) {
      case "hintNext":
        e.preventDefault();
        setHintIndex(moveHint(highlighted, 1, hints.length));
        return;
      case "hintPrev":
        e.preventDefault();
        setHintIndex(moveHint(highlighted, -1, hints.length));
        return;
      case "hintChoose":
        e.preventDefault();
        chooseHint(hints[highlighted]);
        return;
      case "hintDismiss":
        e.preventDefault();
        setHintsDismissed(true);
        return;
      case "editLast": {
        const last: Message | null = lastOwnText(history && historyOf(history), me?.id ?? null);
        if (last) {
          e.preventDefault();
          ComposerBus.edit(last);
        }
        return;
      }
      case "send":
        e.preventDefault();
        void runSend();
        return;
      case "leaveMode":
        leaveMode();
        return;
      case "none":
        return;
    }
  };

  const onChange = (value: string, selection: number | null) => {
    setText(value);
    setCaret(selection ?? value.length);
    setHintsDismissed(false);
    setHintIndex(0);
    storeDraft(chatId, value);
    if (value !== "") controller.typing(chatId);
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = e.clipboardData?.files;
    if (!files || files.length === 0 || mode?.kind === "edit") return;
    e.preventDefault();
    void add(Array.from(files));
  };

  const onContextMenu = (e: MouseEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    openFieldMenu(e.nativeEvent, el, { label: "Смайлики", icon: "☺", onClick: () => openEmojiAbove(el) });
  };

  const fileInput = useRef<HTMLInputElement>(null);
  const editing = mode?.kind === "edit";

  return (
    <div className="composer">
      {gifPickerOpen && <GifPicker onPick={(item) => void sendGif(item)} onClose={() => setGifPickerOpen(false)} />}
      {mode && (
        <div className="composer-mode">
          {mode.kind === "edit" ? (
            "Изменение"
          ) : (
            <>
              {"Ответ "}
              <bdi>{displayName(users[mode.m.sender_id] ?? (me?.id === mode.m.sender_id ? me : null))}</bdi>
            </>
          )}
          {": "}
          <bdi>{previewText(mode.m)}</bdi>
          <button type="button" className="icon-btn" onClick={leaveMode}>
            ✕
          </button>
        </div>
      )}
      {error !== "" && <div className="error small">{error}</div>}
      {uploadItems.length > 0 && <UploadsPanel items={uploadItems} />}
      {hasStaged && (
        <ComposerAttachPanel
          images={staged.images}
          files={staged.files}
          keep={keep}
          onToggleKeep={() => setKeep((on) => !on)}
          onRemoveImage={(i) => staging.removeImage(i)}
          onRemoveFile={(i) => staging.removeFile(i)}
        />
      )}
      {hintsShown && <ComposerHints hints={hints} highlighted={highlighted} onChoose={chooseHint} />}
      <div className="composer-row">
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          onChange={(e) => {
            const chosen = Array.from(e.currentTarget.files ?? []);
            e.currentTarget.value = "";
            if (chosen.length > 0) void add(chosen);
          }}
        />
        <button
          type="button"
          className="icon-btn emoji-btn"
          title="Картинка или файл (или Ctrl+V, или перетащи в чат)"
          disabled={editing}
          onClick={() => fileInput.current?.click()}
        >
          📎
        </button>
        <button
          type="button"
          className="icon-btn emoji-btn gif-btn"
          title="GIF"
          disabled={editing}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => setGifPickerOpen((open) => !open)}
        >
          GIF
        </button>
        <button
          type="button"
          className="icon-btn emoji-btn"
          title="Смайлики"
          onMouseDown={(e) => e.stopPropagation()}
          onClick={(e) => openEmojiAbove(e.currentTarget)}
        >
          ☺
        </button>
        <textarea
          ref={field}
          rows={1}
          placeholder="Сообщение"
          maxLength={MAX_TEXT_LENGTH}
          value={text}
          onChange={(e) => onChange(e.currentTarget.value, e.currentTarget.selectionStart)}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onContextMenu={onContextMenu}
        />
        <button
          type="button"
          className="send"
          title="Отправить (Enter)"
          disabled={!canSend(text, hasStaged)}
          onClick={() => void runSend()}
        >
          ➤
        </button>
      </div>
    </div>
  );
}
