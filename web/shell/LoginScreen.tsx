import { useRef, useState, type FormEvent } from "react";
import { errorText } from "../chat/kit/errorText";
import { controller } from "../state/controller/instance";
import { logoUrl } from "./logo";

/** Sign-in by nick and password; shown whenever no session is held. */
export function LoginScreen() {
  const [nick, setNick] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  // Guards against a second submission before the disabled button has been drawn.
  const pending = useRef(false);

  const ready = nick.trim() !== "" && password !== "";

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!ready || pending.current) return;
    pending.current = true;
    setBusy(true);
    setError("");
    // On success the root view replaces this screen; the button stays busy until then.
    controller.login(nick, password).catch((failure: unknown) => {
      pending.current = false;
      setError(errorText(failure));
      setBusy(false);
    });
  };

  return (
    <div className="login">
      <form className="login-card" onSubmit={submit} noValidate>
        <img className="login-logo" src={logoUrl} alt="" />
        <h1>Vyntra</h1>
        <p className="muted">Вход по нику и паролю, которые тебе прислали</p>
        <input
          autoFocus
          placeholder="Ник"
          autoComplete="username"
          value={nick}
          onChange={(e) => setNick(e.target.value)}
        />
        <input
          type="password"
          placeholder="Пароль"
          autoComplete="current-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {error !== "" && <div className="error">{error}</div>}
        <button type="submit" className="primary" disabled={busy || !ready}>
          {busy ? "Входим…" : "Войти"}
        </button>
      </form>
    </div>
  );
}
