import { invoke } from "../bridge/ipc";
import type { Message } from "../service/types";
import { useDownload } from "../state/files/hooks";
import { startDownload } from "../state/files/instance";
import { fileBody, fileGoneText, fileIcon, formatSize } from "./kit/fileDisplay";
import { expiryText } from "./kit/time";

const REVEAL_COMMAND = "plugin:opener|reveal_item_in_dir";

function reveal(path: string): void {
  invoke(REVEAL_COMMAND, { paths: [path] }).catch(() => {});
}

/** The share done in per cent, for the progress bar. */
export function progressShare(progress: number, size: number): number {
  return size > 0 ? Math.min(100, (progress / size) * 100) : 0;
}

/** A file card with its download state and actions. */
export function FileBox({ m }: { m: Message }) {
  const body = fileBody(m);
  const state = useDownload(m.id);
  if (!body) return <div className="text">📎 Файл</div>;
  const icon = fileIcon(body.name, body.mime);
  const size = typeof body.size === "number" ? body.size : 0;

  if (body.expired || body.removed) {
    return (
      <div className="file-box expired">
        <div className="file-icon">{icon}</div>
        <div className="file-info">
          <div className="file-name" dir="auto" title={body.name}>
            {body.name}
          </div>
          <div className="small muted">{fileGoneText(body)}</div>
        </div>
      </div>
    );
  }

  const downloading = state !== undefined && state.path === undefined && state.error === undefined;
  const download = () => void startDownload(m, body);
  const expires = expiryText(body.expires_at);
  const status = downloading
    ? formatSize(state.progress) + " из " + formatSize(size)
    : formatSize(size) + (expires !== "" ? " · " + expires : "");

  return (
    <div className="file-box">
      <button type="button" className="file-icon" title="Скачать" disabled={downloading} onClick={download}>
        {downloading ? "⏳" : icon}
      </button>
      <div className="file-info">
        <div className="file-name" dir="auto" title={body.name}>
          {body.name}
        </div>
        <div className="small muted">
          {status}
          {state?.error !== undefined && <span className="file-error"> · не скачалось</span>}
        </div>
        {downloading && (
          <div className="file-progress">
            <div style={{ width: progressShare(state.progress, size) + "%" }} />
          </div>
        )}
        <div className="file-actions">
          {state?.path !== undefined ? (
            <>
              <button type="button" className="link-btn" onClick={() => reveal(state.path as string)}>
                Показать в папке
              </button>
              <button type="button" className="link-btn" onClick={download}>
                Скачать ещё раз
              </button>
            </>
          ) : (
            !downloading && (
              <button type="button" className="link-btn" onClick={download}>
                Скачать
              </button>
            )
          )}
        </div>
      </div>
    </div>
  );
}
