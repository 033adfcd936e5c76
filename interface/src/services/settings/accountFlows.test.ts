import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { passwordStrength } from "../../lib/account/credentialsRules";
import { verificationCodeInput } from "../../lib/account/verificationCode";
import { AccountFlows, CODE_SENT_SHOWN_MS, LOGGED_OUT_RELOAD_MS, TEXT, type AccountCalls } from "./accountFlows";

function setup(overrides: Partial<AccountCalls> = {}, confirmed = true) {
  const calls: AccountCalls = {
    getStatus: vi.fn(async () => ({ loggedIn: true, email: "a@b.example", username: "ann", apiBaseUrl: "", emailVerified: false })),
    logout: vi.fn(async () => ({ ok: true })),
    verifyEmail: vi.fn(async () => ({ ok: true })),
    resendVerification: vi.fn(async () => ({ ok: true })),
    changePassword: vi.fn(async () => ({ ok: true })),
    deleteAccount: vi.fn(async () => ({ ok: true })),
    ...overrides,
  };
  const reload = vi.fn();
  const toast = vi.fn();
  const confirm = vi.fn(async () => confirmed);
  const flows = new AccountFlows({ calls, reload, toast, confirm });
  return { flows, calls, reload, toast, confirm };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("account flow timers", () => {
  it("shows the code-sent hint for 30 s after a request, restarted by another", async () => {
    const { flows } = setup();
    flows.openVerify();
    await vi.advanceTimersByTimeAsync(0);
    expect(flows.state.verify.codeSent).toBe(true);
    await vi.advanceTimersByTimeAsync(CODE_SENT_SHOWN_MS - 1000);
    await flows.resend();
    await vi.advanceTimersByTimeAsync(2000);
    expect(flows.state.verify.codeSent).toBe(true);
    await vi.advanceTimersByTimeAsync(CODE_SENT_SHOWN_MS);
    expect(flows.state.verify.codeSent).toBe(false);
  });

  it.each([
    ["verification", (f: AccountFlows) => (f.setCode("123456"), f.verify()), { verifyEmail: async () => ({ error: "Session expired. Please sign in again.", loggedOut: true }) }],
    ["password change", (f: AccountFlows) => (f.setPasswordField("next", "abcdefgh"), f.setPasswordField("confirm", "abcdefgh"), f.updatePassword()),
      { changePassword: async () => ({ error: "Session expired. Please sign in again.", loggedOut: true }) }],
    ["deletion", (f: AccountFlows) => (f.setDeletionPassword("pw"), f.deleteAccount()), { deleteAccount: async () => ({ error: "Session expired. Please sign in again.", loggedOut: true }) }],
  ] as const)("a signed-out reply in %s shows its text and reloads after 1200 ms", async (_name, run, calls) => {
    const { flows, reload } = setup(calls as Partial<AccountCalls>);
    await run(flows);
    const state = flows.state;
    expect([state.verify.error, state.password.error, state.deletion.error]).toContain("Session expired. Please sign in again.");
    await vi.advanceTimersByTimeAsync(LOGGED_OUT_RELOAD_MS - 1);
    expect(reload).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(reload).toHaveBeenCalledOnce();
  });

  it("an error reply without loggedOut never reloads, and dispose cancels a pending reload", async () => {
    const { flows, reload } = setup({ verifyEmail: async () => ({ error: "Invalid code" }) });
    flows.setCode("111111");
    await flows.verify();
    expect(flows.state.verify.error).toBe("Invalid code");
    const second = setup({ changePassword: async () => ({ error: "x", loggedOut: true }) });
    second.flows.setPasswordField("next", "abcdefgh");
    second.flows.setPasswordField("confirm", "abcdefgh");
    await second.flows.updatePassword();
    second.flows.dispose();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(reload).not.toHaveBeenCalled();
    expect(second.reload).not.toHaveBeenCalled();
  });
});

describe("account flows", () => {
  it("keeps the inputs and ends busy when a call is rejected", async () => {
    const { flows } = setup({
      changePassword: async () => Promise.reject(new Error("bridge gone")),
      deleteAccount: async () => Promise.reject(new Error("bridge gone")),
    });
    flows.setPasswordField("current", "old-secret");
    flows.setPasswordField("next", "abcdefgh");
    flows.setPasswordField("confirm", "abcdefgh");
    await flows.updatePassword();
    expect(flows.state.password).toMatchObject({ busy: false, error: "bridge gone", current: "old-secret", next: "abcdefgh" });
    flows.setDeletionPassword("pw");
    await flows.deleteAccount();
    expect(flows.state.deletion).toMatchObject({ busy: false, error: "bridge gone", password: "pw" });
  });

  it("checks the new password before calling, and succeeds with cleared inputs and a notice", async () => {
    const { flows, calls, toast } = setup();
    flows.setPasswordField("next", "short");
    await flows.updatePassword();
    expect(flows.state.password.error).toBe(TEXT.tooShort);
    flows.setPasswordField("next", "abcdefgh");
    flows.setPasswordField("confirm", "abcdefgX");
    await flows.updatePassword();
    expect(flows.state.password.error).toBe(TEXT.mismatch);
    expect(calls.changePassword).not.toHaveBeenCalled();
    flows.openPassword();
    flows.setPasswordField("current", "old");
    flows.setPasswordField("confirm", "abcdefgh");
    await flows.updatePassword();
    expect(calls.changePassword).toHaveBeenCalledWith("old", "abcdefgh");
    expect(flows.state.password).toMatchObject({ open: false, current: "", next: "", confirm: "" });
    expect(toast).toHaveBeenCalledWith(TEXT.passwordChanged);
  });

  it("deletion asks for the password first, then confirmation, and reloads on success", async () => {
    const declined = setup({}, false);
    await declined.flows.deleteAccount();
    expect(declined.flows.state.deletion.error).toBe(TEXT.enterPassword);
    declined.flows.setDeletionPassword("pw");
    await declined.flows.deleteAccount();
    expect(declined.calls.deleteAccount).not.toHaveBeenCalled();
    expect(declined.flows.state.deletion.busy).toBe(false);
    const { flows, reload } = setup();
    flows.setDeletionPassword("pw");
    await flows.deleteAccount();
    expect(reload).toHaveBeenCalledOnce();
  });

  it("a verified code closes the form, re-reads the status and says so", async () => {
    const { flows, calls, toast } = setup();
    flows.openVerify();
    flows.setCode("12ab34567");
    expect(flows.state.verify.code).toBe("123456");
    await flows.verify();
    expect(calls.verifyEmail).toHaveBeenCalledWith("123456");
    expect(flows.state.verify).toMatchObject({ open: false, code: "" });
    expect(calls.getStatus).toHaveBeenCalled();
    expect(toast).toHaveBeenCalledWith(TEXT.emailVerified);
  });
});

describe("password strength and code input", () => {
  it.each([
    ["abcdefg", 0, "Too short"],
    ["abcdefgh", 1, "Weak"],
    ["abcdefgh1", 1, "Weak"],
    ["Abcdefgh1", 2, "Fair"],
    ["Abcdefg1!x", 3, "Strong"],
    ["ééééééé", 0, "Too short"],
    ["😀😀😀😀", 1, "Weak"],
  ])("%j scores %i (%s)", (pw, score, label) => {
    expect(passwordStrength(pw)).toEqual({ score, label });
  });
  it("keeps digits only, at most six", () => {
    expect(verificationCodeInput("12ab34567")).toBe("123456");
    expect(verificationCodeInput("x")).toBe("");
  });
});
