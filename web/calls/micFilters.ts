// The user's microphone filters and the capture constraints built from them.

/** How the microphone is cleaned, and whether the web view levels it. */
export interface MicFilters {
  noise: "off" | "browser" | "dfn";
  gain: boolean;
}

export const MIC_FILTERS_KEY = "vyntra.mic.filters";

const NOISE_VALUES: readonly MicFilters["noise"][] = ["off", "browser", "dfn"];

export const DEFAULT_MIC_FILTERS: MicFilters = { noise: "dfn", gain: true };

/** Labels of the noise choices on the settings page. */
export const noiseFilterLabels: Record<MicFilters["noise"], string> = {
  off: "Выключено",
  browser: "Браузера",
  dfn: "DeepFilterNet",
};

function isNoise(value: unknown): value is MicFilters["noise"] {
  return NOISE_VALUES.includes(value as MicFilters["noise"]);
}

/** Reads a stored value: each field falls back to its default on its own; unreadable text gives the defaults. */
export function parseMicFilters(text: string | null): MicFilters {
  let stored: unknown;
  try {
    stored = JSON.parse(text ?? "{}");
  } catch {
    return { ...DEFAULT_MIC_FILTERS };
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_MIC_FILTERS };
  const record = stored as Record<string, unknown>;
  return {
    noise: isNoise(record.noise) ? record.noise : DEFAULT_MIC_FILTERS.noise,
    gain: typeof record.gain === "boolean" ? record.gain : DEFAULT_MIC_FILTERS.gain,
  };
}

export const micFilters = {
  get(): MicFilters {
    return parseMicFilters(localStorage.getItem(MIC_FILTERS_KEY));
  },
  set(filters: MicFilters): void {
    localStorage.setItem(MIC_FILTERS_KEY, JSON.stringify(filters));
  },
};

/** The recording's label in the sound check. */
export function describeFilters(filters: MicFilters): string {
  const noise =
    filters.noise === "off"
      ? "без шумоподавления"
      : filters.noise === "browser"
        ? "шумоподавление браузера"
        : "DeepFilterNet";
  return filters.gain ? noise + ", автоусиление" : noise;
}

/** Audio capture constraints for the device and filters. Echo cancellation is never asked for. */
export function captureConstraints(deviceId: string, filters: MicFilters): MediaTrackConstraints {
  const constraints: MediaTrackConstraints = {
    noiseSuppression: filters.noise === "browser",
    echoCancellation: false,
    autoGainControl: filters.gain,
  };
  if (deviceId !== "default") constraints.deviceId = { exact: deviceId };
  return constraints;
}
