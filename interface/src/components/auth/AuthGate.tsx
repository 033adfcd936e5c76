// The sign-in gate around the whole application: until an account session exists it fills the window with a
// sign-in / registration card and the application is not mounted. After a sign-in it pulls the account's data
// and reloads, so every store starts from the restored state. There is no way past it without a session.

import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { isValidUsername, MIN_PASSWORD_LENGTH } from "../../lib/account/credentialsRules";
import { getStatus, login, pull, register } from "../../services/account/accountApi";
import { WindowControls } from "../WindowControls";
import { StrengthMeter } from "./StrengthMeter";
import logoUrl from "./tesmoro-logo.png";
import "./authGate.css";

type Phase = "loading" | "auth" | "ready";
type Mode = "login" | "register";

const SAMPLE_EMAIL = "you@example.com";
const USERNAME_HINT = "3-32 characters: letters, numbers, _ or -";

function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}

function replyError(reply: unknown): string | null {
  if (reply === null || typeof reply !== "object" || !("error" in reply)) return null;
  return String((reply as { error: unknown }).error);
}

// The status decides the phase; a status that cannot be read keeps the gate up and says why, rather than
// waiting forever or letting anyone through.
async function readPhase(asked: Promise<unknown> | undefined): Promise<{ phase: Phase; error: string | null }> {
  let status: unknown;
  try {
    status = await (asked ?? getStatus());
  } catch (reason) {
    return { phase: "auth", error: `Cannot read the account status: ${errorText(reason)}` };
  }
  if (status === null || typeof status !== "object" || Array.isArray(status))
    return { phase: "auth", error: `Cannot read the account status: ${errorText(status)}` };
  if ((status as { loggedIn?: unknown }).loggedIn === true) return { phase: "ready", error: null };
  return { phase: "auth", error: replyError(status) };
}

function EyeButton({ shown, labels, onToggle }: { shown: boolean; labels: [string, string]; onToggle: () => void }) {
  return (
    <button type="button" className="auth-gate__eye" aria-label={shown ? labels[1] : labels[0]} onClick={onToggle}>
      <i className={`codicon ${shown ? "codicon-eye-closed" : "codicon-eye"}`} aria-hidden="true" />
    </button>
  );
}

// What the window shows while the account status, or the application behind the gate, is on its way.
export function AuthGateLoading() {
  return (
    <div className="auth-gate auth-gate--loading">
      <div className="auth-gate__drag" />
      <div className="auth-gate__loading">Loading…</div>
    </div>
  );
}

// `status`: the account status the start has asked already; without it the gate asks itself.
export function AuthGate({ children, status }: { children: ReactNode; status?: Promise<unknown> }) {
  const [phase, setPhase] = useState<Phase>("loading");
  const [mode, setMode] = useState<Mode>("login");
  const [emailOrUsername, setEmailOrUsername] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirmPassword, setConfirmPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [showConfirm, setShowConfirm] = useState(false);
  // A second Enter can arrive before the busy state has rendered: the ref sees it at once.
  const busyRef = useRef(false);
  const firstField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let mounted = true;
    void readPhase(status).then((next) => {
      if (!mounted) return;
      setPhase(next.phase);
      setError(next.error);
    });
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    if (phase === "auth") firstField.current?.focus();
  }, [phase]);

  if (phase === "ready") return <>{children}</>;
  if (phase === "loading") return <AuthGateLoading />;

  const registering = mode === "register";
  const usernameBad = registering && username !== "" && !isValidUsername(username);
  const confirmState = confirmPassword === "" ? null : confirmPassword === password ? "match" : "mismatch";
  const submitDisabled =
    busy ||
    (registering && (!isValidUsername(username) || password.length < MIN_PASSWORD_LENGTH || password !== confirmPassword));

  const finishBusy = (message: string) => {
    setError(message);
    busyRef.current = false;
    setBusy(false);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busyRef.current) return;
    setError(null);
    if (emailOrUsername.trim() === "" || password === "") {
      setError("Enter your email or username and password");
      return;
    }
    if (registering) {
      if (!isValidUsername(username.trim())) return setError("Username must be 3-32 characters: letters, numbers, _ or -");
      if (password.length < MIN_PASSWORD_LENGTH) return setError("Password must be at least 8 characters");
      if (password !== confirmPassword) return setError("Passwords do not match");
    }
    busyRef.current = true;
    setBusy(true);
    try {
      const reply = registering ? await register(emailOrUsername, password, username) : await login(emailOrUsername, password);
      const refused = replyError(reply);
      if (refused !== null) return finishBusy(refused);
      const pulled = await pull();
      if (!pulled.ok) return finishBusy(pulled.error);
      window.location.reload();
    } catch (reason) {
      finishBusy(errorText(reason));
    }
  };

  const switchMode = (next: Mode) => {
    setMode(next);
    setError(null);
    if (next === "register") setEmailOrUsername("");
  };

  return (
    <div className="auth-gate">
      <div className="auth-gate__drag" />
      <WindowControls />
      <div className="auth-gate__card">
        <form className="auth-gate__form" onSubmit={(e) => void submit(e)} noValidate={!registering}>
          <div className="auth-gate__brand">
            <img className="auth-gate__logo" src={logoUrl} alt="Tesmoro" />
            <p className="auth-gate__tagline">{registering ? "Create your account" : "Sign in to your account"}</p>
          </div>
          <label className="auth-gate__field">
            <span>{registering ? "Email" : "Email or username"}</span>
            <input
              ref={firstField}
              className="field-input"
              type={registering ? "email" : "text"}
              value={emailOrUsername}
              placeholder={registering ? SAMPLE_EMAIL : `${SAMPLE_EMAIL} or yourhandle`}
              autoComplete={registering ? "email" : "username email"}
              spellCheck={false}
              autoCapitalize="off"
              onChange={(e) => setEmailOrUsername(e.target.value)}
            />
          </label>
          {registering && (
            <label className="auth-gate__field">
              <span>Username</span>
              <input
                type="text"
                value={username}
                placeholder="3-32 chars: letters, numbers, _ or -"
                autoComplete="username"
                spellCheck={false}
                autoCapitalize="off"
                className={usernameBad ? "field-input field-input--bad" : "field-input"}
                onChange={(e) => setUsername(e.target.value)}
              />
              {usernameBad && <span className="auth-gate__hint auth-gate__hint--bad">{USERNAME_HINT}</span>}
            </label>
          )}
          <label className="auth-gate__field">
            <span>Password</span>
            <span className="auth-gate__secret">
              <input
                className="field-input"
                type={showPassword ? "text" : "password"}
                value={password}
                placeholder={registering ? "at least 8 characters" : "your password"}
                autoComplete={registering ? "new-password" : "current-password"}
                onChange={(e) => setPassword(e.target.value)}
              />
              <EyeButton shown={showPassword} labels={["Show password", "Hide password"]} onToggle={() => setShowPassword((v) => !v)} />
            </span>
            {registering && password !== "" && <StrengthMeter password={password} />}
          </label>
          {registering && (
            <label className="auth-gate__field">
              <span>Confirm password</span>
              <span className="auth-gate__secret">
                <input
                  type={showConfirm ? "text" : "password"}
                  value={confirmPassword}
                  placeholder="repeat your password"
                  autoComplete="new-password"
                  className={`field-input${confirmState === null ? "" : confirmState === "match" ? " field-input--good" : " field-input--bad"}`}
                  onChange={(e) => setConfirmPassword(e.target.value)}
                />
                <EyeButton shown={showConfirm} labels={["Show", "Hide"]} onToggle={() => setShowConfirm((v) => !v)} />
              </span>
              {confirmState === "mismatch" && <span className="auth-gate__hint auth-gate__hint--bad">Passwords do not match</span>}
              {confirmState === "match" && <span className="auth-gate__hint auth-gate__hint--good">Passwords match</span>}
            </label>
          )}
          {error !== null && (
            <p className="auth-gate__error" role="alert">
              {error}
            </p>
          )}
          {registering && (
            <p className="auth-gate__note">
              Your data is encrypted with your password before it leaves this device. If you forget your password, your
              saved host credentials cannot be recovered.
            </p>
          )}
          <button type="submit" className="auth-gate__submit" disabled={submitDisabled}>
            {busy ? "Please wait…" : registering ? "Create account" : "Sign in"}
          </button>
        </form>
        <p className="auth-gate__switch">
          {registering ? "Already have an account?" : "No account?"}{" "}
          <button type="button" className="auth-gate__link" onClick={() => switchMode(registering ? "login" : "register")}>
            {registering ? "Sign in" : "Create one"}
          </button>
        </p>
      </div>
    </div>
  );
}

export default AuthGate;
