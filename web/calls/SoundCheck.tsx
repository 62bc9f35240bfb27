import { useEffect, useRef, useState, type ReactNode } from "react";
import { controller } from "../state/controller/instance";
import { chooseOutput } from "./audioDevices";
import { DeepFilterPipeline } from "./DeepFilterPipeline";
import { runEchoTest } from "./echoTest";
import { captureConstraints, describeFilters, type MicFilters } from "./micFilters";
import { RecordingPlayer } from "./RecordingPlayer";
import { meterLevel, recordingFailure } from "./soundCheck";

export interface SoundCheckProps {
  /** The selected input device id. */
  mic: string;
  /** The selected output device id. */
  speaker: string;
  f: MicFilters;
}

type EchoPhase = "" | "connecting" | "recording";

interface Recording {
  url: string;
  label: string;
}

// The settings page's row layout.
function Row({ title, desc, children }: { title: string; desc: string; children: ReactNode }) {
  return (
    <div className="set-row">
      <div className="set-text">
        <div className="set-title">{title}</div>
        <div className="set-desc">{desc}</div>
      </div>
      {children}
    </div>
  );
}

const echoButtonText: Record<EchoPhase, string> = {
  "": "Записать",
  connecting: "Подключаюсь…",
  recording: "Говори… (5 с)",
};

export function SoundCheck({ mic, speaker, f }: SoundCheckProps) {
  const [on, setOn] = useState(false);
  const [level, setLevel] = useState(0);
  const [message, setMessage] = useState("");
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [phase, setPhase] = useState<EchoPhase>("");
  const [recording, setRecording] = useState<Recording | null>(null);
  const lastUrl = useRef<string | null>(null);
  const player = useRef<HTMLAudioElement>(null);
  const { noise, gain } = f;
  const echoRunning = phase !== "";

  // The live check: restarts on another microphone or filter choice.
  useEffect(() => {
    if (!on) return;
    let cancelled = false;
    let frame = 0;
    let raw: MediaStream | null = null;
    let pipeline: DeepFilterPipeline | null = null;
    let ctx: AudioContext | null = null;
    const filters: MicFilters = { noise, gain };

    const release = () => {
      cancelAnimationFrame(frame);
      pipeline?.stop();
      for (const track of raw?.getTracks() ?? []) track.stop();
      if (ctx) ctx.close().catch(() => {});
    };

    void (async () => {
      try {
        raw = await navigator.mediaDevices.getUserMedia({ audio: captureConstraints(mic, filters) });
      } catch {
        if (cancelled) return;
        setMessage("Нет доступа к микрофону");
        setOn(false);
        return;
      }
      let checked: MediaStream = raw;
      if (noise === "dfn") {
        try {
          pipeline = await DeepFilterPipeline.create(raw.getAudioTracks()[0]);
          checked = new MediaStream([pipeline.track]);
        } catch {
          if (!cancelled) setMessage("DeepFilterNet не запустился, проверка идёт без него");
        }
      }
      if (cancelled) {
        release();
        return;
      }
      setStream(checked);
      ctx = new AudioContext();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 1024;
      ctx.createMediaStreamSource(checked).connect(analyser);
      const samples = new Float32Array(1024);
      const draw = () => {
        analyser.getFloatTimeDomainData(samples);
        setLevel(meterLevel(samples));
        frame = requestAnimationFrame(draw);
      };
      frame = requestAnimationFrame(draw);
    })();

    return () => {
      cancelled = true;
      release();
      setStream(null);
      setLevel(0);
    };
  }, [on, mic, noise, gain]);

  // The playback element follows the live stream and the chosen output.
  useEffect(() => {
    const element = player.current;
    if (!element) return;
    if (!stream) {
      element.srcObject = null;
      return;
    }
    element.srcObject = stream;
    void (async () => {
      await chooseOutput(element, speaker);
      await element.play().catch(() => {});
    })();
  }, [stream, speaker]);

  useEffect(
    () => () => {
      if (lastUrl.current) URL.revokeObjectURL(lastUrl.current);
    },
    [],
  );

  const record = async () => {
    setMessage("");
    setOn(false);
    setPhase("connecting");
    try {
      const blob = await runEchoTest(controller.api, mic, f, 5, () => setPhase("recording"));
      const url = URL.createObjectURL(blob);
      lastUrl.current = url;
      setRecording((previous) => {
        if (previous) URL.revokeObjectURL(previous.url);
        return { url, label: describeFilters(f) };
      });
    } catch (error) {
      setMessage(recordingFailure(error));
    } finally {
      setPhase("");
    }
  };

  return (
    <div className="sound-check">
      <Row
        title="Проверка микрофона"
        desc="Сразу слышишь себя, как с настройками выше. Лучше в наушниках, иначе будет свист."
      >
        <button
          type="button"
          className="ghost"
          disabled={echoRunning}
          onClick={() => {
            setMessage("");
            setOn(!on);
          }}
        >
          {on ? "Остановить" : "Включить"}
        </button>
      </Row>
      {on && (
        <div className="set-sub">
          <div className="meter" title="Громкость микрофона">
            <div style={{ width: Math.round(level * 100) + "%" }} />
          </div>
        </div>
      )}
      <Row
        title="Запись через сервер"
        desc="5 секунд, как тебя услышат другие: с фильтрами выше, сжатием и через сервер звонков. Новая запись заменяет прошлую."
      >
        <button type="button" className="primary small" disabled={echoRunning} onClick={() => void record()}>
          {echoButtonText[phase]}
        </button>
      </Row>
      {recording && (
        <RecordingPlayer key={recording.url} url={recording.url} label={recording.label} speaker={speaker} />
      )}
      <audio ref={player} hidden />
      {message !== "" && <div className="error">{message}</div>}
    </div>
  );
}
