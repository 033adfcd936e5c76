// The settings pane's account tab in Chromium over the relay, against the project's account service: who is
// signed in, e-mail verification with the code the service mailed, password change (the blob re-encrypted under
// the new password, other devices signed out), deletion and sign-out; and the automatic upload that follows a
// drag of a terminal slider.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { accountService, openBlob, runHeadless, signedInHome } from "./support/account.mjs";
import { openApp, waitFor } from "./support/app.mjs";

const SYNCED_KEYS = [
  "tesmoro.savedWorkspaces.v1", "tesmoro.v2.terminalPrefs", "tesmoro.v2.customTerminalThemes", "tesmoro.v2.openrouterModels",
  "tesmoro.v2.agentSettings", "tesmoro.v2.collabSoundEnabled", "tesmoro.aiPanelWidth", "tesmoro.aiSelection", "tesmoro.aiChatMode",
];
const ACCOUNT_LOCAL_KEYS = ["tesmoro.aiHistory.v1", "tesmoro.aiHistory.active", "tesmoro.account.owner"];
const NEW_PASSWORD = "Brand new 9!";

// Screenshots for a person to look at, only when asked for.
async function shot(page, name) {
  const dir = process.env.TESMORO_E2E_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `settings-account-${name}.png`) });
}

const tablist = (page) => page.getByRole("tablist", { name: "Settings sections" });
const flowError = (page) => page.locator(".settings-v2__account [role=alert]");
const gate = (page) => page.getByText("Sign in to your account");

async function openAccountTab(page) {
  await page.waitForFunction(() => window.__TESMORO_TEST__);
  await page.keyboard.press("Control+Comma");
  await tablist(page).waitFor();
  await page.getByText("Signed in. Your hosts, credentials, preferences and workspaces sync across your devices.").waitFor();
}

// A new account with a user name, signed in on a HOME of its own.
const newAccount = (t) => signedInHome(t, { username: `u_${Math.random().toString(36).slice(2, 10)}` });

// An app on the account's HOME, its settings open on the account tab.
async function accountTab(t, account, appOptions = {}) {
  const app = await openApp(t, { home: account.home, ...appOptions });
  await openAccountTab(app.page);
  return app;
}

const codesFor = async (svc, email) => (await svc.control("GET", "outbox")).messages.filter((m) => m.email === email);
const userOf = async (svc, email) => (await svc.users()).find((u) => u.email === email);

// The dialog the account flows ask in, answered with its confirm button.
async function confirmDialog(page, question, okLabel) {
  const dialog = page.getByRole("dialog").filter({ hasText: question });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: okLabel, exact: true }).click();
}

describe("the account tab", () => {
  test("shows who is signed in and verifies the e-mail with the mailed code; a revoked session goes back to the gate", async (t) => {
    const svc = await accountService();
    const account = await newAccount(t);
    const app = await accountTab(t, account);
    const { page } = app;
    const { email, username } = account;
    await page.getByText(`@${username}`, { exact: true }).waitFor();
    await page.getByText(email, { exact: true }).waitFor();
    await shot(page, "tab");

    const mailed = (await codesFor(svc, email)).length;
    await page.getByRole("button", { name: "Verify email" }).click();
    await page.getByText("Code sent! Check your email.").waitFor();
    assert.equal((await codesFor(svc, email)).length, mailed + 1, "opening the form requests a code");
    const field = page.getByLabel("Verification code");
    await field.pressSequentially("12ab34567");
    assert.equal(await field.inputValue(), "123456", "digits only, at most six");
    await shot(page, "verify");

    // The current code is the latest one mailed; 123456 is wrong unless the service happened to pick it.
    let code = (await codesFor(svc, email)).at(-1).code;
    if (code !== "123456") {
      await page.getByRole("button", { name: "Verify", exact: true }).click();
      await waitFor("the service's refusal", async () =>
        (await flowError(page).textContent().catch(() => "")) === "That verification code is wrong or has expired");
    }

    await page.getByRole("button", { name: "Resend code" }).click();
    await waitFor("a second code", async () => (await codesFor(svc, email)).length === mailed + 2);
    await page.getByText("Code sent! Check your email.").waitFor();
    code = (await codesFor(svc, email)).at(-1).code;
    await field.fill(code);
    await page.getByRole("button", { name: "Verify", exact: true }).click();
    await page.getByText("Email verified!").waitFor();
    await page.getByText("Email verification").waitFor({ state: "detached" });
    assert.equal((await userOf(svc, email)).emailVerified, true);
    assert.deepEqual(app.pageErrors, []);

    // Another account whose token the service calls revoked when it verifies.
    const other = await accountTab(t, await newAccount(t));
    await other.page.getByRole("button", { name: "Verify email" }).click();
    await other.page.getByText("Code sent! Check your email.").waitFor();
    await svc.inject({
      method: "POST", path: "/api/auth/verify-email", status: 401, contentType: "application/json",
      body: JSON.stringify({ error: "token_revoked" }),
    });
    await other.page.getByLabel("Verification code").fill("000000");
    await other.page.getByRole("button", { name: "Verify", exact: true }).click();
    await waitFor("the expired session", async () =>
      (await flowError(other.page).textContent().catch(() => "")) === "Session expired. Please sign in again.");
    await gate(other.page).waitFor();
    assert.equal(await other.page.locator(".app-frame").count(), 0);
  });

  test("a password change checks its fields, re-encrypts the blob under the new password and signs the other device out", async (t) => {
    const svc = await accountService();
    const first = await signedInHome(t);
    // The other device uploads a preference, which the first one's start then pulls into its page.
    const second = await signedInHome(t, { email: first.email, login: true });
    const [pushed] = await runHeadless(second.home, [["account_push", { args: { preferences: { "tesmoro.aiChatMode": "kept" } } }]]);
    assert.ok(pushed.ok?.ok, JSON.stringify(pushed));
    const oldKey = (await openBlob(svc, first.email)).keyHex;
    const appB = await openApp(t, { home: second.home });
    const app = await accountTab(t, first);
    const { page } = app;

    await page.getByRole("button", { name: "Change password" }).click();
    const update = page.getByRole("button", { name: "Update password" });
    const current = page.getByLabel("Current password", { exact: true });
    const next = page.getByLabel("New password (min 8 characters)", { exact: true });
    const confirm = page.getByLabel("Confirm new password", { exact: true });
    // Seven UTF-16 units are too short here even when they are fourteen bytes of UTF-8.
    for (const short of ["abcdefg", "ééééééé"]) {
      await next.fill(short);
      await confirm.fill(short);
      await page.getByLabel("Password strength").getByText("Too short").waitFor();
      assert.equal(await update.isDisabled(), true, `${short} keeps the button disabled`);
    }
    await next.fill(NEW_PASSWORD);
    await confirm.fill(`${NEW_PASSWORD}x`);
    await page.getByText("Passwords do not match", { exact: true }).waitFor();
    assert.equal(await update.isDisabled(), true);
    await confirm.fill(NEW_PASSWORD);
    await current.fill("not the password");
    await shot(page, "password");
    await update.click();
    await waitFor("the refusal", async () => (await flowError(page).textContent().catch(() => "")) === "Current password is wrong");
    assert.equal(await next.inputValue(), NEW_PASSWORD, "a refusal keeps the inputs");

    await current.fill(first.password);
    await update.click();
    await page.getByText("Password changed. Other devices have been signed out.").waitFor();
    await page.getByRole("button", { name: "Change password" }).waitFor();

    const opened = await openBlob(svc, first.email, NEW_PASSWORD);
    assert.equal(opened.error, undefined, JSON.stringify(opened));
    assert.equal(JSON.parse(opened.text).preferences["tesmoro.aiChatMode"], "kept");
    const withOldKey = await svc.control("POST", "open-blob", { email: first.email, keyHex: oldKey });
    assert.ok(withOldKey.error, "the old password's key no longer opens it");

    // The other device's next start finds its token refused and lands on the gate.
    await appB.page.reload();
    await gate(appB.page).waitFor();
    assert.equal(await appB.page.locator(".app-frame").count(), 0);
    assert.deepEqual(app.pageErrors, []);
  });

  test("deletion asks for the password and removes the account; sign-out wipes the account's page storage", async (t) => {
    const svc = await accountService();
    const account = await newAccount(t);
    const app = await accountTab(t, account);
    const { page } = app;
    await page.getByRole("button", { name: "Delete account" }).click();
    const remove = page.getByRole("button", { name: "Permanently delete" });
    await remove.click();
    await waitFor("the empty password", async () => (await flowError(page).textContent().catch(() => "")) === "Enter your password to confirm");
    await page.getByLabel("Password", { exact: true }).fill("not the password");
    await shot(page, "delete");
    await remove.click();
    const question = "Permanently delete your account and all synced data? This cannot be undone.";
    await confirmDialog(page, question, "Delete account");
    await waitFor("the refusal", async () => (await flowError(page).textContent().catch(() => "")) === "Password is wrong");
    await page.getByLabel("Password", { exact: true }).fill(account.password);
    await remove.click();
    await confirmDialog(page, question, "Delete account");
    await gate(page).waitFor();
    assert.equal(await userOf(svc, account.email), undefined, "the service has no such user");

    const seeded = Object.fromEntries([...SYNCED_KEYS, ...ACCOUNT_LOCAL_KEYS].map((k) => [k, k.endsWith("Enabled") ? "1" : "[]"]));
    seeded["tesmoro.v2.terminalPrefs"] = JSON.stringify({ fontSize: 15 });
    const signingOut = await newAccount(t);
    seeded["tesmoro.account.owner"] = signingOut.email;
    const leaving = await accountTab(t, signingOut, { storage: seeded });
    await leaving.page.getByRole("button", { name: "Sign out" }).click();
    await confirmDialog(leaving.page, "Sign out of this device? Your data stays in the cloud.", "Sign out");
    await gate(leaving.page).waitFor();
    const left = await leaving.page.evaluate((keys) => keys.filter((k) => localStorage.getItem(k) !== null),
      [...SYNCED_KEYS, ...ACCOUNT_LOCAL_KEYS]);
    assert.deepEqual(left, []);
  });
});

describe("automatic upload", () => {
  test("a 20-step drag of the Lines slider uploads once", async (t) => {
    const svc = await accountService();
    const account = await newAccount(t);
    const app = await accountTab(t, account);
    const { page } = app;
    const { id } = await userOf(svc, account.email);
    const puts = async () => (await svc.requests()).filter((r) => r.method === "PUT" && r.path === "/api/data" && r.bearerUser === id);
    // Uploads the start itself asked for are over once none has come for longer than the debounce.
    let settled = -1;
    await waitFor("a quiet start", async () => {
      const count = (await puts()).length;
      if (count !== settled) {
        settled = count;
        await new Promise((resolve) => setTimeout(resolve, 4_000));
        return false;
      }
      return true;
    }, 30_000);
    await tablist(page).getByRole("tab", { name: "Terminal", exact: true }).click();
    const lines = page.getByRole("slider", { name: "Lines" });
    await lines.scrollIntoViewIfNeeded();
    await page.evaluate(() => {
      window.__written = new Set();
      window.addEventListener("tesmoro:pref-changed", () => window.__written.add(localStorage.getItem("tesmoro.v2.terminalPrefs")));
    });
    const before = (await puts()).length;

    const box = await lines.boundingBox();
    const y = box.y + box.height / 2;
    // The thumb of 5,000 on 500..50,000 sits a tenth of the way along.
    const from = box.x + box.width * 0.1;
    await page.mouse.move(from, y);
    await page.mouse.down();
    await page.mouse.move(from + box.width * 0.6, y, { steps: 20 });
    await page.mouse.up();
    const written = await page.evaluate(() => window.__written.size);
    assert.ok(written >= 10, `the drag wrote ${written} values`);
    const lastValue = Number(await lines.inputValue());
    assert.ok(lastValue > 25_000, `the drag ended at ${lastValue}`);

    await waitFor("the upload after the drag", async () => (await puts()).length > before, 15_000);
    // Past the debounce once more: nothing else follows.
    await new Promise((resolve) => setTimeout(resolve, 4_500));
    assert.equal((await puts()).length, before + 1, "exactly one upload");
    const opened = await openBlob(svc, account.email);
    assert.equal(JSON.parse(JSON.parse(opened.text).preferences["tesmoro.v2.terminalPrefs"]).scrollbackLines, lastValue);
    assert.deepEqual(app.pageErrors, []);
  });
});
