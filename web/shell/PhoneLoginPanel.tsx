import { useEffect, useRef, useState } from "react";
import { controller } from "../state/controller/instance";
import { CODE_ERROR_TEXT, countdownText, qrSvg, remainingMs, svgDataUrl } from "./phoneLogin";

interface ShownCode {
  svg: string;
  expires: number;
}

/** A one-time login link for the phone app, shown as a QR code with the time it has left. */
export function PhoneLoginPanel() {
  const [code, setCode] = useState<ShownCode | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (code === null) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [code]);

  const show = async () => {
    setError(null);
    try {
      const link = await controller.api.loginLink();
      const svg = await qrSvg(link.url);
      if (!mounted.current) return;
      setNow(Date.now());
      setCode({ svg, expires: link.expires_at });
    } catch {
      if (mounted.current) setError(CODE_ERROR_TEXT);
    }
  };

  const remaining = code === null ? 0 : remainingMs(code.expires, now);

  if (code === null || remaining === 0) {
    return (
      <>
        <button type="button" className="primary small" onClick={() => void show()}>
          {code === null ? "Показать QR-код" : "Код истёк — показать новый"}
        </button>
        {error !== null && <div className="error">{error}</div>}
      </>
    );
  }

  return (
    <div className="phone-qr">
      <img src={svgDataUrl(code.svg)} alt="QR-код для входа на телефоне" width={220} height={220} />
      <div className="set-desc">{countdownText(remaining)}</div>
      <button type="button" className="small" onClick={() => setCode(null)}>
        Скрыть
      </button>
    </div>
  );
}
