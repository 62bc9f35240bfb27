// The Russian texts shown for failed requests, by ApiError code.

const fallback = "Что-то пошло не так";

const texts: ReadonlyMap<string, string> = new Map([
  ["network", "Нет связи с сервером"],
  ["bad_credentials", "Неверный ник или пароль"],
  ["too_many_attempts", "Слишком много попыток, подожди 10 минут"],
  ["busy", "Собеседник сейчас в другом звонке"],
  ["weak_password", "Пароль должен быть не короче 8 символов"],
  ["gifs_limit", "GIPHY просит подождать: лимит запросов на этот час исчерпан"],
  ["gifs_unavailable", "GIPHY сейчас не отвечает, попробуй позже"],
  ["gifs_disabled", "Гифки на сервере не настроены"],
]);

function codeOf(error: unknown): string {
  if (typeof error !== "object" || error === null || !("code" in error)) return "";
  const code: unknown = error.code;
  // Some platform exceptions carry a numeric code 0, which means nothing here.
  if (code === null || code === undefined || code === 0) return "";
  return typeof code === "string" || typeof code === "number" ? String(code) : "";
}

/** The text for any thrown value; never throws. */
export function errorText(error: unknown): string {
  const code = codeOf(error);
  if (code === "") return fallback;
  return texts.get(code) ?? fallback + " (" + code + ")";
}
