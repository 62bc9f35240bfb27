// The live microphone check's level bar and the server recording's failure text.
import { ApiError } from "../service/api";
import { errorText } from "../chat/kit/errorText";
import { rms } from "./SpeakingMeters";

/** −60 dB and below: empty; −5 dB and above: full. */
export function meterLevel(samples: ArrayLike<number>): number {
  const value = rms(samples);
  const db = 20 * Math.log10(value === 0 ? 0.000001 : value);
  return Math.min(1, Math.max(0, (db + 60) / 55));
}

export function recordingFailure(error: unknown): string {
  let reason: string;
  if (error instanceof ApiError) reason = errorText(error);
  else if (error instanceof Error) reason = error.message;
  else reason = errorText(error);
  return "Не удалось записать через сервер: " + reason;
}
