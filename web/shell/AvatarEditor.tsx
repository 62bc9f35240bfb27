import { useRef, useState, type ReactNode } from "react";
import { errorText } from "../chat/kit/errorText";
import { AvatarCropEditor } from "./AvatarCropEditor";
import { AVATAR_REMOVED_TEXT, AVATAR_SAVED_TEXT, AVATAR_TYPES, GIF_TOO_BIG_TEXT, avatarPick } from "./cropModel";

export interface AvatarEditorProps {
  /** The current picture. */
  preview: ReactNode;
  /** Whether a picture is set now. */
  has: boolean;
  /** Saves the new picture, or removes the current one when given nothing. */
  set: (image: Blob | null) => Promise<void>;
  onError: (text: string) => void;
  onDone: (text: string) => void;
}

/** The current picture with buttons to change or remove it; pictures other than GIFs are cropped first. */
export function AvatarEditor({ preview, has, set, onError, onDone }: AvatarEditorProps) {
  const picker = useRef<HTMLInputElement>(null);
  const [cropping, setCropping] = useState<File | null>(null);

  const save = async (image: Blob | null, text: string) => {
    try {
      await set(image);
      onDone(text);
    } catch (error) {
      onError(errorText(error));
    }
  };

  const onPicked = (input: HTMLInputElement) => {
    const file = input.files?.[0] ?? null;
    // Reset at once, so that picking the same file again still reports a change.
    input.value = "";
    if (file === null) return;
    const pick = avatarPick(file);
    if (pick.kind === "too-big") onError(GIF_TOO_BIG_TEXT);
    else if (pick.kind === "as-is") void save(file, AVATAR_SAVED_TEXT);
    else setCropping(file);
  };

  // A failure here stays inside the crop editor, which reports it itself.
  const saveCropped = async (image: Blob) => {
    await set(image);
    setCropping(null);
    onDone(AVATAR_SAVED_TEXT);
  };

  return (
    <div className="avatar-edit">
      {preview}
      <button type="button" className="ghost" onClick={() => picker.current?.click()}>
        {has ? "Сменить аватар" : "Загрузить аватар"}
      </button>
      {has && (
        <button type="button" className="ghost" onClick={() => void save(null, AVATAR_REMOVED_TEXT)}>
          Убрать
        </button>
      )}
      <input ref={picker} type="file" accept={AVATAR_TYPES} hidden onChange={(e) => onPicked(e.currentTarget)} />
      {cropping && <AvatarCropEditor file={cropping} onDone={saveCropped} onClose={() => setCropping(null)} />}
    </div>
  );
}
