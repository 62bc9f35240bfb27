import { Fragment } from "react";
import { noiseFilterLabels, type MicFilters } from "../../calls/micFilters";
import { SoundCheck } from "../../calls/SoundCheck";
import { playSpeakerTest } from "../../calls/sounds";
import { controller } from "../../state/controller/instance";
import { deviceOptions, type MessageLines } from "./settingsModel";
import { SettingsRow } from "./SettingsRow";
import { SettingsSwitch } from "./SettingsSwitch";

export interface SoundPageProps {
  inputs: MediaDeviceInfo[];
  outputs: MediaDeviceInfo[];
  mic: string;
  setMic: (id: string) => void;
  speaker: string;
  setSpeaker: (id: string) => void;
  filters: MicFilters;
  setFilters: (filters: MicFilters) => void;
  lines: MessageLines;
}

const noiseOrder: MicFilters["noise"][] = ["dfn", "browser", "off"];

const callKeys: ReadonlyArray<{ keys: string[]; text: string }> = [
  { keys: ["Ctrl", "D"], text: "выключить или включить микрофон" },
  { keys: ["Ctrl", "Shift", "D"], text: "выключить звук собеседников (и микрофон); это видят все" },
];

// Device and filter changes are stored and reach a running call at once; their failures show nothing.
export function SoundPage(props: SoundPageProps) {
  const { inputs, outputs, mic, speaker, filters, lines } = props;

  const pickMic = (id: string) => {
    props.setMic(id);
    controller.calls.switchDevice("audioinput", id).catch(() => {});
  };
  const pickSpeaker = (id: string) => {
    props.setSpeaker(id);
    controller.calls.switchDevice("audiooutput", id).catch(() => {});
  };
  const changeFilters = (next: MicFilters) => {
    props.setFilters(next);
    controller.calls.setFilters(next).catch(() => {});
  };
  const testSpeaker = () => {
    playSpeakerTest(speaker).catch(() => lines.setError("Не удалось проиграть звук"));
  };

  return (
    <>
      <h3>Звук и звонки</h3>
      <div className="set-intro">Всё меняется сразу, в том числе посреди звонка.</div>
      <div className="set-group">
        <SettingsRow title="Микрофон">
          <select value={mic} onChange={(e) => pickMic(e.target.value)}>
            {deviceOptions(inputs, mic, "Микрофон").map((o, i) => (
              <option key={i} value={o.id}>
                {o.label}
              </option>
            ))}
          </select>
        </SettingsRow>
        <SettingsRow
          title="Шумоподавление"
          desc="DeepFilterNet — нейросеть, убирает клавиатуру, мышь, вентилятор, улицу. Браузерное убирает только ровный фон вроде гула."
        >
          <select
            value={filters.noise}
            onChange={(e) => changeFilters({ ...filters, noise: e.target.value as MicFilters["noise"] })}
          >
            {noiseOrder.map((noise) => (
              <option key={noise} value={noise}>
                {noiseFilterLabels[noise]}
              </option>
            ))}
          </select>
        </SettingsRow>
        <SettingsSwitch
          title="Автоусиление"
          desc="Подтягивает тихий голос и приглушает громкий."
          checked={filters.gain}
          onChange={(gain) => changeFilters({ ...filters, gain })}
        />
        <SoundCheck mic={mic} speaker={speaker} f={filters} />
      </div>
      <div className="set-group">
        <SettingsRow title="Динамики или наушники">
          <select value={speaker} onChange={(e) => pickSpeaker(e.target.value)}>
            {deviceOptions(outputs, speaker, "Динамики").map((o, i) => (
              <option key={i} value={o.id}>
                {o.label}
              </option>
            ))}
          </select>
        </SettingsRow>
        <SettingsRow title="Проверка звука" desc="Проиграет короткую мелодию в выбранное устройство.">
          <button type="button" className="ghost" onClick={testSpeaker}>
            Проиграть
          </button>
        </SettingsRow>
      </div>
      <div className="set-group">
        <SettingsRow
          title="Во время звонка"
          desc="Громкость отдельного собеседника — нажми на его аватарку в полосе звонка."
        />
        <div className="keys">
          {callKeys.map(({ keys, text }) => (
            <Fragment key={text}>
              <span>
                {keys.map((key, i) => (
                  <Fragment key={key}>
                    {i > 0 && "+"}
                    <kbd>{key}</kbd>
                  </Fragment>
                ))}
              </span>
              <span>{text}</span>
            </Fragment>
          ))}
        </div>
      </div>
    </>
  );
}
