// The "account" tab: who is signed in, sign-out, e-mail verification, password change and account deletion.
// The flows' rules live in the account flow controller; this draws its state.

import { useEffect, useState, useSyncExternalStore } from "react";
import { MIN_PASSWORD_LENGTH, passwordStrength } from "../../lib/account/credentialsRules";
import { VERIFICATION_CODE_LENGTH } from "../../lib/account/verificationCode";
import { appConfirm } from "../../services/appDialog";
import { AccountFlows } from "../../services/settings/accountFlows";
import { pushToast } from "../../store/useUiFeedback";
import * as accountCalls from "../../services/account/accountApi";
import { SectionLabel, SettingsCard } from "./SectionLabel";

const STRENGTH_COLOURS = ["var(--red)", "var(--yellow)", "#4f8ff7", "var(--accent)"];

function PasswordInput({ label, value, onChange, disabled }: { label: string; value: string; onChange(v: string): void; disabled?: boolean }) {
  const [shown, setShown] = useState(false);
  return (
    <div className="settings-v2__password">
      <input
        className="settings-v2__input"
        type={shown ? "text" : "password"}
        aria-label={label}
        placeholder={label}
        autoComplete="off"
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
      />
      <button type="button" className="btn-icon" aria-label={`${shown ? "Hide" : "Show"} ${label}`} onClick={() => setShown((v) => !v)}>
        <i className={`codicon codicon-${shown ? "eye-closed" : "eye"}`} aria-hidden="true" />
      </button>
    </div>
  );
}

// A flow form's buttons: "Cancel" and its action, both off while the flow is busy.
// The end of an opened flow: its error line, if any, then Cancel and the flow's own buttons.
function FlowButtons({ busy, error, onCancel, children }: { busy: boolean; error: string | null | undefined; onCancel(): void; children: React.ReactNode }) {
  return (
    <>
      {error && <div className="settings-v2__error" role="alert">{error}</div>}
      <div className="settings-v2__inline">
        <button type="button" className="btn btn-ghost btn-sm" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
        {children}
      </div>
    </>
  );
}

export function AccountSection() {
  const [flows] = useState(
    () =>
      new AccountFlows({
        calls: accountCalls,
        reload: () => window.location.reload(),
        toast: (message) => pushToast(message, { tone: "success" }),
        confirm: (message, options) => appConfirm(message, options),
      }),
  );
  useEffect(() => {
    void flows.refreshStatus();
    return () => flows.dispose();
  }, [flows]);
  const state = useSyncExternalStore(
    (cb) => flows.subscribe(cb),
    () => flows.state,
  );
  const { status, verify, password, deletion } = state;
  const signedIn = !!status?.loggedIn;
  const title = status?.username ? `@${status.username}` : status?.email || "Not signed in";
  const strength = passwordStrength(password.next);
  const passwordBlocked = password.busy || password.next.length < MIN_PASSWORD_LENGTH || password.next !== password.confirm;

  return (
    <div className="settings-v2__account">
      <section className="settings-v2__section">
        <SectionLabel>Account</SectionLabel>
        <SettingsCard
          title={title}
          subtitle={
            <>
              {status?.username && status.email && <div>{status.email}</div>}
              <div>
                {signedIn
                  ? "Signed in. Your hosts, credentials, preferences and workspaces sync across your devices."
                  : "You are not signed in."}
              </div>
            </>
          }
        >
          {signedIn && (
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => void flows.signOut()}>
              Sign out
            </button>
          )}
        </SettingsCard>
      </section>

      {signedIn && status?.emailVerified === false && (
        <section className="settings-v2__section">
          <SectionLabel>Email verification</SectionLabel>
          {!verify.open ? (
            <SettingsCard title="Email not verified" subtitle="Verify your email to secure your account.">
              <button type="button" className="btn btn-primary btn-sm" onClick={() => flows.openVerify()}>
                Verify email
              </button>
            </SettingsCard>
          ) : (
            <div className="settings-v2__card settings-v2__card--column">
              <div className="settings-v2__card-subtitle">
                {verify.codeSent ? "Code sent! Check your email." : "Enter the 6-digit code sent to your email."}
              </div>
              <input
                className="settings-v2__input settings-v2__code"
                inputMode="numeric"
                aria-label="Verification code"
                placeholder="000000"
                value={verify.code}
                onChange={(e) => flows.setCode(e.target.value)}
              />
              <FlowButtons busy={verify.busy} error={verify.error} onCancel={() => flows.cancelVerify()}>
                <button type="button" className="btn btn-ghost btn-sm" disabled={verify.busy} onClick={() => void flows.resend()}>
                  Resend code
                </button>
                <button type="button" className="btn btn-primary btn-sm" disabled={verify.busy || verify.code.length !== VERIFICATION_CODE_LENGTH} onClick={() => void flows.verify()}>
                  {verify.busy ? "Verifying…" : "Verify"}
                </button>
              </FlowButtons>
            </div>
          )}
        </section>
      )}

      {signedIn && (
        <section className="settings-v2__section">
          <SectionLabel>Security</SectionLabel>
          {!password.open ? (
            <SettingsCard title="Password" subtitle="Changing your password signs out your other devices.">
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => flows.openPassword()}>
                Change password
              </button>
            </SettingsCard>
          ) : (
            <div className="settings-v2__card settings-v2__card--column">
              <PasswordInput label="Current password" value={password.current} onChange={(v) => flows.setPasswordField("current", v)} />
              <PasswordInput label="New password (min 8 characters)" value={password.next} onChange={(v) => flows.setPasswordField("next", v)} />
              {password.next && (
                <div className="settings-v2__strength" aria-label="Password strength">
                  <div className="settings-v2__strength-bar">
                    <div style={{ width: `${(strength.score / 3) * 100}%`, background: STRENGTH_COLOURS[strength.score] }} />
                  </div>
                  <span>{strength.label}</span>
                </div>
              )}
              <div
                className="settings-v2__confirm"
                style={password.confirm ? { borderColor: password.confirm === password.next ? "var(--accent)" : "var(--red)" } : undefined}
              >
                <PasswordInput label="Confirm new password" value={password.confirm} onChange={(v) => flows.setPasswordField("confirm", v)} />
              </div>
              {password.confirm && password.confirm !== password.next && <div className="settings-v2__error">Passwords do not match</div>}
              <FlowButtons busy={password.busy} error={password.error} onCancel={() => flows.cancelPassword()}>
                <button type="button" className="btn btn-primary btn-sm" disabled={passwordBlocked} onClick={() => void flows.updatePassword()}>
                  {password.busy ? "Saving…" : "Update password"}
                </button>
              </FlowButtons>
            </div>
          )}
        </section>
      )}

      {signedIn && (
        <section className="settings-v2__section">
          <SectionLabel>Danger zone</SectionLabel>
          {!deletion.open ? (
            <SettingsCard title="Delete account" subtitle="Removes your account and all synced data from the server. Cannot be undone.">
              <button type="button" className="btn btn-danger btn-sm" onClick={() => flows.openDeletion()}>
                Delete account
              </button>
            </SettingsCard>
          ) : (
            <div className="settings-v2__card settings-v2__card--column">
              <div className="settings-v2__card-subtitle">Enter your password to permanently delete this account.</div>
              <PasswordInput label="Password" value={deletion.password} onChange={(v) => flows.setDeletionPassword(v)} />
              <FlowButtons busy={deletion.busy} error={deletion.error} onCancel={() => flows.cancelDeletion()}>
                <button type="button" className="btn btn-danger btn-sm" disabled={deletion.busy} onClick={() => void flows.deleteAccount()}>
                  {deletion.busy ? "Deleting…" : "Permanently delete"}
                </button>
              </FlowButtons>
            </div>
          )}
        </section>
      )}
    </div>
  );
}
