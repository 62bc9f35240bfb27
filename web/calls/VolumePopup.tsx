import { useEffect, useRef, useState } from "react";
import { displayName } from "../state/controller/display";
import { controller } from "../state/controller/instance";
import { useAppStore } from "../state/useAppStore";
import { popupPosition } from "./callView";
import { volumePrefs } from "./volumePrefs";

export interface VolumePopupProps {
  userId: number;
  x: number;
  y: number;
  onClose: () => void;
}

export function VolumePopup({ userId, x, y, onClose }: VolumePopupProps) {
  const user = useAppStore((s) => s.users[userId]);
  const [value, setValue] = useState(() => volumePrefs.get(userId));
  const box = useRef<HTMLDivElement>(null);
  const slider = useRef<HTMLInputElement>(null);

  useEffect(() => {
    slider.current?.focus();
    const onPress = (event: MouseEvent) => {
      if (box.current && event.target instanceof Node && box.current.contains(event.target)) return;
      onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose]);

  const choose = (volume: number) => {
    setValue(volume);
    controller.calls.setVolume(userId, volume);
  };
  const { left, top } = popupPosition(x, y, window.innerWidth);

  return (
    <div className="volume-pop" ref={box} style={{ left, top }}>
      <div className="volume-head">
        <span>{displayName(user)}</span>
        <span className="muted">{Math.round(value * 100)}%</span>
      </div>
      <input
        ref={slider}
        type="range"
        min={0}
        max={200}
        step={5}
        value={Math.round(value * 100)}
        onChange={(event) => choose(Number(event.target.value) / 100)}
      />
      <button type="button" className="ghost small" disabled={value === 1} onClick={() => choose(1)}>
        Как было (100%)
      </button>
    </div>
  );
}
