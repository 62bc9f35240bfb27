import type { PreparedImage } from "../state/files/images";
import { expiryText, fileIcon, formatSize } from "./kit";
import { DEFAULT_LIFETIME_MS } from "./composer/attachments";

export interface ComposerAttachPanelProps {
  images: PreparedImage[];
  files: File[];
  keep: boolean;
  onToggleKeep: () => void;
  onRemoveImage: (index: number) => void;
  onRemoveFile: (index: number) => void;
}

/** What will go out with the next send: picture tiles, file rows and the keep switch. */
export function ComposerAttachPanel({
  images,
  files,
  keep,
  onToggleKeep,
  onRemoveImage,
  onRemoveFile,
}: ComposerAttachPanelProps) {
  return (
    <div className="attach-panel">
      {images.length > 0 && (
        <div className="staged">
          {images.map((image, i) => (
            <div className="staged-item" key={image.url}>
              <img src={image.url} alt="" draggable={false} />
              <button type="button" title="Убрать" onClick={() => onRemoveImage(i)}>
                ✕
              </button>
            </div>
          ))}
          <span className="muted small">Текст сообщения станет подписью</span>
        </div>
      )}
      {files.map((file, i) => (
        <div className="attach-file" key={i}>
          <div className="attach-icon">{fileIcon(file.name, file.type)}</div>
          <div className="attach-info">
            <span className="file-name" dir="auto" title={file.name}>
              {file.name}
            </span>
            <span className="muted small">{formatSize(file.size)}</span>
          </div>
          <button type="button" className="attach-x" title="Убрать" onClick={() => onRemoveFile(i)}>
            ✕
          </button>
        </div>
      ))}
      <div className="attach-foot">
        <button
          type="button"
          className={"switch small" + (keep ? " on" : "")}
          role="switch"
          aria-checked={keep}
          aria-label="Хранить без срока"
          onClick={onToggleKeep}
        />
        <button type="button" className="attach-keep" onClick={onToggleKeep}>
          Хранить без срока
        </button>
        {keep ? (
          <span className="attach-note">останется на сервере, пока не удалят</span>
        ) : (
          <span className="attach-note warn">{expiryText(Date.now() + DEFAULT_LIFETIME_MS) + " (через 30 дней)"}</span>
        )}
      </div>
    </div>
  );
}
