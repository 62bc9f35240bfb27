import { useEffect, useRef } from "react";
import { chooseOutput } from "./audioDevices";

export interface RecordingPlayerProps {
  url: string;
  label: string;
  speaker: string;
}

export function RecordingPlayer({ url, label, speaker }: RecordingPlayerProps) {
  const audio = useRef<HTMLAudioElement>(null);
  useEffect(() => {
    if (audio.current) void chooseOutput(audio.current, speaker);
  }, [speaker]);
  return (
    <div className="recording">
      <div className="set-desc">{label}</div>
      <audio ref={audio} src={url} controls preload="auto" />
    </div>
  );
}
