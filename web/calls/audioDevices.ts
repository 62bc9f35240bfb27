// The chosen microphone and output device ("default" is the web view's own choice).

export const MIC_KEY = "vyntra.mic";
export const SPEAKER_KEY = "vyntra.speaker";

export interface AudioDeviceList {
  inputs: MediaDeviceInfo[];
  outputs: MediaDeviceInfo[];
}

export const audioDevices = {
  mic(): string {
    return localStorage.getItem(MIC_KEY) ?? "default";
  },
  speaker(): string {
    return localStorage.getItem(SPEAKER_KEY) ?? "default";
  },
  /** Opens the microphone once, so that the web view reveals device labels, then lists the devices. */
  async list(): Promise<AudioDeviceList> {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      for (const track of stream.getTracks()) track.stop();
    } catch {
      // Refused or no microphone: the devices are listed anyway, maybe without labels.
    }
    const devices = await navigator.mediaDevices.enumerateDevices();
    return {
      inputs: devices.filter((d) => d.kind === "audioinput"),
      outputs: devices.filter((d) => d.kind === "audiooutput"),
    };
  },
};

/** Stores the device picked on the settings page. */
export function storeDevice(kind: "audioinput" | "audiooutput", deviceId: string): void {
  localStorage.setItem(kind === "audioinput" ? MIC_KEY : SPEAKER_KEY, deviceId);
}

interface SinkChoosing {
  setSinkId(deviceId: string): Promise<void>;
}

function canChooseSink(target: object): target is SinkChoosing {
  return typeof (target as Partial<SinkChoosing>).setSinkId === "function";
}

/**
 * Plays the element on the device when it is not "default" and the element can choose
 * (Chromium 102 media elements can, its audio contexts cannot); a failure leaves the default device.
 */
export async function chooseOutput(target: object, deviceId: string): Promise<void> {
  if (deviceId === "default" || !canChooseSink(target)) return;
  try {
    await target.setSinkId(deviceId);
  } catch {
    // The default device plays.
  }
}
