import { useEffect, type MouseEvent, type ReactNode } from "react";

export interface ModalProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  wide?: boolean;
  /** One more class name on the dialog, such as "modal-settings". */
  size?: string;
}

/** The frame of a modal dialog; the owner shows it and hides it again in `onClose`. */
export function Modal({ title, onClose, children, wide, size }: ModalProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // An Esc already used by a menu or confirmation above the dialog, or by another dialog, is left alone.
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const onBackdropPress = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  const className = ["modal", wide ? "wide" : "", size ?? ""].filter(Boolean).join(" ");
  return (
    <div className="overlay" onMouseDown={onBackdropPress}>
      <div className={className}>
        <div className="modal-head">
          <h2>{title}</h2>
          <button type="button" className="icon-btn" title="Закрыть" onClick={onClose}>
            ✕
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
