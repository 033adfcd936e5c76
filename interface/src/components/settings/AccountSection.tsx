// The "account" tab: who is signed in, sign-out, e-mail verification, password change and account deletion.
// The flows' rules live in the account flow controller; this draws its state.

import { useState, type ReactNode } from "react";
import { MIN_PASSWORD_LENGTH } from "../../lib/account/credentialsRules";
import { VERIFICATION_CODE_LENGTH } from "../../lib/account/verificationCode";
import { appConfirm } from "../../services/appDialog";
import { AccountFlows } from "../../services/settings/accountFlows";
import { pushToast } from "../../store/useUiFeedback";
import * as accountCalls from "../../services/account/accountApi";
import { StrengthMeter } from "../auth/StrengthMeter";
import { useControllerView } from "../useControllerView";
import { SectionLabel, SettingsCard, TextInput } from "./SectionLabel";

// A password field with its show/hide button; `judged` colours its border when its content is checked.
function PasswordInput({ label, value, onChange, judged }: {
  label: string; value: string; onChange(v: string): void; judged?: "good" | "bad";
}) {
  const [shown, setShown] = useState(false);
  return (
    <div className="settings-v2__password">
      <TextInput
        className={judged && `field-input--${judged}`}
        type={shown ? "text" : "password"}
        label={label}
        placeholder={label}
        autoComplete="off"
        value={value}
        onChange={onChange}
      />
      <button type="button" className="btn-icon" aria-label={`${shown ? "Hide" : "Show"} ${label}`} onClick={() => setShown((v) => !v)}>
        <i className={`codicon codicon-${shown ? "eye-closed" : "eye"}`} aria-hidden="true" />
      </button>
    </div>
  );
}

// A flow's section: closed, a card with its title, subtitle and the button that opens it; open, the flow's form.
function FlowSection({ label, open, title, subtitle, opener, children }: {
  label: string; open: boolean; title: string; subtitle: string;
  opener: { text: string; tone: "primary" | "ghost" | "danger"; onClick(): void };
  children: ReactNode;
}) {
  return (
    <section className="settings-v2__section">
      <SectionLabel>{label}</SectionLabel>
      {open ? (
        <div className="settings-v2__card settings-v2__card--column">{children}</div>
      ) : (
        <SettingsCard title={title} subtitle={subtitle}>
          <button type="button" className={`btn btn-${opener.tone} btn-sm`} onClick={opener.onClick}>
            {opener.text}
          </button>
        </SettingsCard>
      )}
    </section>
  );
}

// The end of an opened flow: its error line, if any, then Cancel and the flow's own buttons.
function FlowButtons({ busy, error, onCancel, children }: { busy: boolean; error: string | null | undefined; onCancel(): void; children: ReactNode }) {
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
  const state = useControllerView(flows, () => {
    void flows.refreshStatus();
    return () => flows.dispose();
  });
  const { status, verify, password, deletion } = state;
  const signedIn = !!status?.loggedIn;
  const title = status?.username ? `@${status.username}` : status?.email || "Not signed in";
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
        <FlowSection
          label="Email verification"
          open={verify.open}
          title="Email not verified"
          subtitle="Verify your email to secure your account."
          opener={{ text: "Verify email", tone: "primary", onClick: () => flows.openVerify() }}
        >
          <div className="settings-v2__card-subtitle">
            {verify.codeSent ? "Code sent! Check your email." : "Enter the 6-digit code sent to your email."}
          </div>
          <TextInput
            className="settings-v2__code"
            inputMode="numeric"
            label="Verification code"
            placeholder="000000"
            value={verify.code}
            onChange={(v) => flows.setCode(v)}
          />
          <FlowButtons busy={verify.busy} error={verify.error} onCancel={() => flows.cancelVerify()}>
            <button type="button" className="btn btn-ghost btn-sm" disabled={verify.busy} onClick={() => void flows.resend()}>
              Resend code
            </button>
            <button type="button" className="btn btn-primary btn-sm" disabled={verify.busy || verify.code.length !== VERIFICATION_CODE_LENGTH} onClick={() => void flows.verify()}>
              {verify.busy ? "Verifying…" : "Verify"}
            </button>
          </FlowButtons>
        </FlowSection>
      )}

      {signedIn && (
        <FlowSection
          label="Security"
          open={password.open}
          title="Password"
          subtitle="Changing your password signs out your other devices."
          opener={{ text: "Change password", tone: "ghost", onClick: () => flows.openPassword() }}
        >
          <PasswordInput label="Current password" value={password.current} onChange={(v) => flows.setPasswordField("current", v)} />
          <PasswordInput label="New password (min 8 characters)" value={password.next} onChange={(v) => flows.setPasswordField("next", v)} />
          {password.next && <StrengthMeter password={password.next} />}
          <PasswordInput
            label="Confirm new password"
            value={password.confirm}
            onChange={(v) => flows.setPasswordField("confirm", v)}
            judged={password.confirm ? (password.confirm === password.next ? "good" : "bad") : undefined}
          />
          {password.confirm && password.confirm !== password.next && <div className="settings-v2__error">Passwords do not match</div>}
          <FlowButtons busy={password.busy} error={password.error} onCancel={() => flows.cancelPassword()}>
            <button type="button" className="btn btn-primary btn-sm" disabled={passwordBlocked} onClick={() => void flows.updatePassword()}>
              {password.busy ? "Saving…" : "Update password"}
            </button>
          </FlowButtons>
        </FlowSection>
      )}

      {signedIn && (
        <FlowSection
          label="Danger zone"
          open={deletion.open}
          title="Delete account"
          subtitle="Removes your account and all synced data from the server. Cannot be undone."
          opener={{ text: "Delete account", tone: "danger", onClick: () => flows.openDeletion() }}
        >
          <div className="settings-v2__card-subtitle">Enter your password to permanently delete this account.</div>
          <PasswordInput label="Password" value={deletion.password} onChange={(v) => flows.setDeletionPassword(v)} />
          <FlowButtons busy={deletion.busy} error={deletion.error} onCancel={() => flows.cancelDeletion()}>
            <button type="button" className="btn btn-danger btn-sm" disabled={deletion.busy} onClick={() => void flows.deleteAccount()}>
              {deletion.busy ? "Deleting…" : "Permanently delete"}
            </button>
          </FlowButtons>
        </FlowSection>
      )}
    </div>
  );
}
