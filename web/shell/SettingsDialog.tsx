import { useEffect, useMemo, useState } from "react";
import { audioDevices } from "../calls/audioDevices";
import { micFilters, type MicFilters } from "../calls/micFilters";
import { autostartSetting } from "../bridge/autostart";
import { checkForUpdate, installUpdate } from "../bridge/updates";
import { Modal } from "../chat/kit/Modal";
import type { User } from "../service/types";
import { appStore } from "../state/store";
import { useAppStore } from "../state/useAppStore";
import { AccountPage } from "./settings/AccountPage";
import { AppPage } from "./settings/AppPage";
import { NotifyPage } from "./settings/NotifyPage";
import { ProfilePage } from "./settings/ProfilePage";
import { settingsPages, versionLine, type MessageLines, type SettingsPage } from "./settings/settingsModel";
import { SoundPage } from "./settings/SoundPage";
import { manualUpdateCheck, type UpdateCheckStatus } from "./settings/updateCheck";
import { readTheme, type ThemeChoice } from "./theme";

export interface SettingsDialogProps {
  onClose: () => void;
}

/** The settings: a page list on the left and one page on the right. Shown once the user's record is known. */
export function SettingsDialog({ onClose }: SettingsDialogProps) {
  const me = useAppStore((s) => s.me);
  if (me === null) return null;
  return <SettingsFrame me={me} onClose={onClose} />;
}

function SettingsFrame({ me, onClose }: { me: User; onClose: () => void }) {
  const [page, setPage] = useState<SettingsPage>("profile");
  const [ok, setOk] = useState("");
  const [error, setError] = useState("");
  const [name, setName] = useState(() => me.name ?? "");
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [inputs, setInputs] = useState<MediaDeviceInfo[]>([]);
  const [outputs, setOutputs] = useState<MediaDeviceInfo[]>([]);
  const [mic, setMic] = useState(() => audioDevices.mic());
  const [speaker, setSpeaker] = useState(() => audioDevices.speaker());
  const [filters, setFilters] = useState<MicFilters>(() => micFilters.get());
  const [autostart, setAutostart] = useState(false);
  const [theme, setTheme] = useState<ThemeChoice>(() => readTheme());
  const [updateStatus, setUpdateStatus] = useState<UpdateCheckStatus | null>(null);
  const lines: MessageLines = useMemo(() => ({ setOk, setError }), []);

  useEffect(() => {
    let open = true;
    audioDevices.list().then(
      (list) => {
        if (!open) return;
        setInputs(list.inputs);
        setOutputs(list.outputs);
      },
      () => {},
    );
    autostartSetting.get().then(
      (on) => {
        if (open) setAutostart(on);
      },
      () => {},
    );
    return () => {
      open = false;
    };
  }, []);

  const choosePage = (target: SettingsPage) => {
    setPage(target);
    setOk("");
    setError("");
  };

  const changeAutostart = (on: boolean) => {
    autostartSetting.set(on).then(
      () => setAutostart(on),
      () => {},
    );
  };

  const checkUpdates = () =>
    void manualUpdateCheck({
      check: checkForUpdate,
      install: installUpdate,
      inCall: () => appStore.get().call !== null,
      setUpdate: (compute) => appStore.set((s) => ({ update: compute(s.update) })),
      setStatus: setUpdateStatus,
    });

  let content;
  switch (page) {
    case "profile":
      content = <ProfilePage me={me} name={name} setName={setName} lines={lines} />;
      break;
    case "sound":
      content = (
        <SoundPage
          inputs={inputs}
          outputs={outputs}
          mic={mic}
          setMic={setMic}
          speaker={speaker}
          setSpeaker={setSpeaker}
          filters={filters}
          setFilters={setFilters}
          lines={lines}
        />
      );
      break;
    case "notify":
      content = <NotifyPage me={me} lines={lines} />;
      break;
    case "app":
      content = (
        <AppPage
          theme={theme}
          setTheme={setTheme}
          autostart={autostart}
          onAutostart={changeAutostart}
          updateStatus={updateStatus}
          onCheck={checkUpdates}
        />
      );
      break;
    case "account":
      content = <AccountPage current={current} setCurrent={setCurrent} next={next} setNext={setNext} lines={lines} />;
      break;
  }

  return (
    <Modal title="Настройки" size="modal-settings" onClose={onClose}>
      <div className="settings">
        <nav className="set-nav">
          {settingsPages.map((p) => (
            <button
              key={p.page}
              type="button"
              className={p.page === page ? "on" : undefined}
              onClick={() => choosePage(p.page)}
            >
              {p.label}
            </button>
          ))}
          <div className="set-version">{versionLine()}</div>
        </nav>
        <div className="set-page">
          {content}
          {ok !== "" && <div className="ok">{ok}</div>}
          {error !== "" && <div className="error">{error}</div>}
        </div>
      </div>
    </Modal>
  );
}
