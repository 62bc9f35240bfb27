import type { UploadItem } from "../../state/files/uploads";
import { cancelUpload } from "../../state/files/instance";
import { fileIcon } from "../kit/fileDisplay";
import { sentShare, uploadStateText } from "./panelsModel";

/** The open chat's items of the upload queue, with their state and a cancel or remove button. */
export function UploadsPanel({ items }: { items: UploadItem[] }) {
  return (
    <div className="attach-panel uploads">
      {items.map((item) => {
        const share = sentShare(item);
        const sendingFile = item.state === "sending" && item.kind === "file";
        return (
          <div key={item.id} className="attach-file">
            <span className="attach-icon">
              {item.kind === "image" ? (
                <img src={item.image?.url} alt="" />
              ) : (
                fileIcon(item.name, item.file?.type ?? "")
              )}
            </span>
            <div className="attach-info">
              <div className="file-name" title={item.name}>
                {item.kind === "image" ? "Картинка" : item.name}
              </div>
              <div className="muted small">
                {item.state === "failed" ? (
                  <span className="file-error">{uploadStateText(item)}</span>
                ) : (
                  uploadStateText(item)
                )}
              </div>
              {sendingFile && (
                <div className="file-progress">
                  <div style={{ width: share + "%" }} />
                </div>
              )}
            </div>
            <button
              type="button"
              className="attach-x"
              title={item.state === "sending" ? "Отменить" : "Убрать"}
              onClick={() => cancelUpload(item.id)}
            >
              ✕
            </button>
          </div>
        );
      })}
    </div>
  );
}
