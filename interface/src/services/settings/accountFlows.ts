// The account tab's flows (sign-out, e-mail verification, password change, deletion) as one controller with
// plain state, so their rules and timers can be driven without a page. The tab renders `state` and calls the
// methods; `dispose` cancels every pending timer.

import { MIN_PASSWORD_LENGTH } from "../../lib/account/credentialsRules";
import { verificationCodeInput } from "../../lib/account/verificationCode";
import type { AccountStatus } from "../../types/api";

export const CODE_SENT_SHOWN_MS = 30_000;
export const LOGGED_OUT_RELOAD_MS = 1200;

export const SIGN_OUT_QUESTION = "Sign out of this device? Your data stays in the cloud.";
export const DELETE_QUESTION = "Permanently delete your account and all synced data? This cannot be undone.";
export const TEXT = {
  enterCode: "Enter the 6-digit code from your email",
  emailVerified: "Email verified!",
  tooShort: "New password must be at least 8 characters",
  mismatch: "New passwords do not match",
  passwordChanged: "Password changed. Other devices have been signed out.",
  enterPassword: "Enter your password to confirm",
} as const;

// An account command's reply: anything without an "error" text is success.
type Reply = unknown;

export interface AccountCalls {
  getStatus(): Promise<AccountStatus>;
  logout(): Promise<Reply>;
  verifyEmail(code: string): Promise<Reply>;
  resendVerification(): Promise<Reply>;
  changePassword(currentPassword: string, newPassword: string): Promise<Reply>;
  deleteAccount(password: string): Promise<Reply>;
}

export interface AccountFlowDeps {
  calls: AccountCalls;
  reload(): void;
  toast(message: string): void;
  confirm(message: string, options: { okLabel: string; danger?: boolean }): Promise<boolean>;
}

interface FlowBase {
  open: boolean;
  busy: boolean;
  error: string | null;
}

export interface AccountFlowState {
  status: AccountStatus | null;
  verify: FlowBase & { code: string; codeSent: boolean };
  password: FlowBase & { current: string; next: string; confirm: string };
  deletion: FlowBase & { password: string };
}

function initialState(): AccountFlowState {
  const base = { open: false, busy: false, error: null };
  return {
    status: null,
    verify: { ...base, code: "", codeSent: false },
    password: { ...base, current: "", next: "", confirm: "" },
    deletion: { ...base, password: "" },
  };
}

function replyError(reply: Reply): { error: string; loggedOut: boolean } | null {
  const r = reply as { error?: unknown; loggedOut?: unknown } | null;
  if (r && typeof r === "object" && typeof r.error === "string") return { error: r.error, loggedOut: r.loggedOut === true };
  return null;
}

const rejectionText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class AccountFlows {
  state: AccountFlowState = initialState();
  private listeners = new Set<() => void>();
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private codeSentTimer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(private readonly deps: AccountFlowDeps) {}

  view(): AccountFlowState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  dispose(): void {
    this.disposed = true;
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.listeners.clear();
  }

  private set(patch: Partial<AccountFlowState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }
  private setVerify(patch: Partial<AccountFlowState["verify"]>) {
    this.set({ verify: { ...this.state.verify, ...patch } });
  }
  private setPassword(patch: Partial<AccountFlowState["password"]>) {
    this.set({ password: { ...this.state.password, ...patch } });
  }
  private setDeletion(patch: Partial<AccountFlowState["deletion"]>) {
    this.set({ deletion: { ...this.state.deletion, ...patch } });
  }

  private later(ms: number, fn: () => void): ReturnType<typeof setTimeout> {
    const t = setTimeout(() => {
      this.timers.delete(t);
      if (!this.disposed) fn();
    }, ms);
    this.timers.add(t);
    return t;
  }

  // The service refused the session: the device is signed out, and the page goes back to the sign-in screen.
  private reloadSoon(): void {
    this.later(LOGGED_OUT_RELOAD_MS, () => this.deps.reload());
  }

  // Runs one account call for a flow: a rejection or an error reply ends busy with its text (an error reply that
  // signed the device out also reloads soon) and gives false; success gives true, still busy.
  private async run(update: (patch: Partial<FlowBase>) => void, call: () => Promise<Reply>): Promise<boolean> {
    update({ busy: true, error: null });
    let reply: Reply;
    try {
      reply = await call();
    } catch (e) {
      update({ busy: false, error: rejectionText(e) });
      return false;
    }
    const failure = replyError(reply);
    if (!failure) return true;
    update({ busy: false, error: failure.error });
    if (failure.loggedOut) this.reloadSoon();
    return false;
  }

  async refreshStatus(): Promise<void> {
    try {
      this.set({ status: await this.deps.calls.getStatus() });
    } catch {
      // no status: the tab shows the signed-out text
    }
  }

  async signOut(): Promise<void> {
    if (!(await this.deps.confirm(SIGN_OUT_QUESTION, { okLabel: "Sign out" }))) return;
    try {
      await this.deps.calls.logout();
    } catch {
      // the local session is what matters; the page reloads into the gate either way
    }
    this.deps.reload();
  }

  // ---- e-mail verification ----

  openVerify(): void {
    this.setVerify({ open: true, error: null });
    void this.resend();
  }
  cancelVerify(): void {
    this.setVerify({ open: false, error: null });
  }
  setCode(text: string): void {
    this.setVerify({ code: verificationCodeInput(text) });
  }

  async verify(): Promise<void> {
    const code = this.state.verify.code;
    if (!code) {
      this.setVerify({ error: TEXT.enterCode });
      return;
    }
    if (!(await this.run((p) => this.setVerify(p), () => this.deps.calls.verifyEmail(code)))) return;
    this.setVerify({ busy: false, open: false, code: "" });
    await this.refreshStatus();
    this.deps.toast(TEXT.emailVerified);
  }

  async resend(): Promise<void> {
    if (!(await this.run((p) => this.setVerify(p), () => this.deps.calls.resendVerification()))) return;
    if (this.codeSentTimer) clearTimeout(this.codeSentTimer);
    this.codeSentTimer = this.later(CODE_SENT_SHOWN_MS, () => this.setVerify({ codeSent: false }));
    this.setVerify({ busy: false, codeSent: true });
  }

  // ---- password change ----

  openPassword(): void {
    this.setPassword({ open: true, error: null });
  }
  cancelPassword(): void {
    this.setPassword({ open: false, error: null });
  }
  setPasswordField(field: "current" | "next" | "confirm", value: string): void {
    this.setPassword({ [field]: value });
  }

  async updatePassword(): Promise<void> {
    const { current, next, confirm } = this.state.password;
    if (next.length < MIN_PASSWORD_LENGTH) {
      this.setPassword({ error: TEXT.tooShort });
      return;
    }
    if (next !== confirm) {
      this.setPassword({ error: TEXT.mismatch });
      return;
    }
    if (!(await this.run((p) => this.setPassword(p), () => this.deps.calls.changePassword(current, next)))) return;
    this.setPassword({ busy: false, open: false, current: "", next: "", confirm: "" });
    this.deps.toast(TEXT.passwordChanged);
  }

  // ---- deletion ----

  openDeletion(): void {
    this.setDeletion({ open: true, error: null });
  }
  cancelDeletion(): void {
    this.setDeletion({ open: false, error: null, password: "" });
  }
  setDeletionPassword(value: string): void {
    this.setDeletion({ password: value });
  }

  async deleteAccount(): Promise<void> {
    const password = this.state.deletion.password;
    if (!password) {
      this.setDeletion({ error: TEXT.enterPassword });
      return;
    }
    this.setDeletion({ busy: true, error: null });
    if (!(await this.deps.confirm(DELETE_QUESTION, { okLabel: "Delete account", danger: true }))) {
      this.setDeletion({ busy: false });
      return;
    }
    if (!(await this.run((p) => this.setDeletion(p), () => this.deps.calls.deleteAccount(password)))) return;
    this.deps.reload();
  }
}
