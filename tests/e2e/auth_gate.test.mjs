// The sign-in gate, the start-up pull and the automatic push, against the project's account service: a page
// without a session shows only the gate; a sign-in or registration pulls and reloads into the frame; a start
// never waits on the service; preferences and hosts travel between two devices of one account; an account
// switch wipes the other account's data; a secret store that cannot be read is shown, never overwritten.

import assert from "node:assert/strict";
import crypto from "node:crypto";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import {
  accountService, DEFAULT_PASSWORD, openBlob, pointHomeAt, runHeadless, signedInHome, startAccountService, uniqueEmail,
} from "./support/account.mjs";
import { DATA_DIR, onTestEnd, openApp, tempDir, waitFor } from "./support/app.mjs";

const shots = (app, name) => app.page.screenshot({ path: path.join(process.env.TESMORO_SHOTS ?? app.home, name) });
const card = (page) => page.locator(".auth-gate__card");
const firstField = (page) => card(page).locator("input").first();
const gateError = (page) => card(page).locator(".auth-gate__error");
const storageItem = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const requestsTo = async (svc, method, route) => (await svc.requests()).filter((r) => r.method === method && r.path === route);

// A service of the test's own (stopped when the test ends), for tests that stop it or count its requests.
async function ownService(t) {
  const dir = await tempDir(t, "tesmoro-account-");
  const svc = await startAccountService({ db: path.join(dir, "account.sqlite") });
  onTestEnd(t, () => svc.stop());
  return svc;
}

function sealBlob(keyHex, value) {
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv("aes-256-gcm", Buffer.from(keyHex, "hex"), nonce);
  const body = Buffer.concat([cipher.update(JSON.stringify(value), "utf8"), cipher.final()]);
  return Buffer.concat([nonce, cipher.getAuthTag(), body]).toString("base64");
}

async function submitGate(page, first, password) {
  await firstField(page).fill(first);
  await card(page).locator('input[autocomplete="current-password"]').fill(password);
  await card(page).getByRole("button", { name: "Sign in" }).click();
}

describe("the sign-in gate", () => {
  test("signed out, only the gate shows; registration checks its fields and reloads into the frame", async (t) => {
    const svc = await accountService();
    const app = await openApp(t, { account: "signed-out" });
    const { page } = app;
    await page.getByText("Sign in to your account").waitFor();
    assert.equal(await page.locator(".app-frame").count(), 0);
    assert.ok(await firstField(page).evaluate((el) => el === document.activeElement), "the first field has the focus");
    await shots(app, "gate-sign-in.png");

    await firstField(page).fill("typed@example.org");
    await card(page).getByRole("button", { name: "Create one" }).click();
    await page.getByText("Create your account").waitFor();
    assert.equal(await firstField(page).inputValue(), "");
    const email = uniqueEmail("reg");
    await page.getByPlaceholder("you@example.com", { exact: true }).fill(email);
    await page.getByPlaceholder("3-32 chars: letters, numbers, _ or -").fill("ab");
    await page.getByText("3-32 characters: letters, numbers, _ or -").waitFor();
    const create = card(page).getByRole("button", { name: "Create account" });
    await page.getByPlaceholder("at least 8 characters").fill("abcdefgh1");
    await page.getByPlaceholder("repeat your password").fill("abcdefgh1");
    assert.equal(await create.isDisabled(), true, "a bad user name keeps the button disabled");
    await page.getByPlaceholder("3-32 chars: letters, numbers, _ or -").fill("reg_user");
    await page.getByPlaceholder("at least 8 characters").fill("abcdefg");
    await page.getByPlaceholder("repeat your password").fill("abcdefg");
    await page.getByText("Passwords match").waitFor();
    assert.equal(await create.isDisabled(), true, "seven characters keep the button disabled");
    await page.getByPlaceholder("at least 8 characters").fill("Abcdefg1!x");
    await page.getByPlaceholder("repeat your password").fill("Abcdefg1!x");
    await page.getByText("Strong").waitFor();
    await shots(app, "gate-register.png");
    await create.click();
    await page.locator(".app-frame").waitFor();

    const user = (await svc.users()).find((u) => u.email === email);
    assert.equal(user.username, "reg_user");
    assert.equal(user.passwordHash.length, 64);
    assert.equal(await storageItem(page, "tesmoro.account.owner"), email);
  });

  test("sign-in trims the name, sends the password as typed, once per Enter burst; switching modes keeps the e-mail", async (t) => {
    const svc = await ownService(t);
    await svc.control("POST", "seed-account", { email: "spaced@example.org", username: "name", password: " pass word " });
    const home = await tempDir(t, "tesmoro-home-");
    await pointHomeAt(home, svc.base);
    const gate = await openApp(t, { account: "signed-out", home });
    const { page } = gate;

    await card(page).getByRole("button", { name: "Create one" }).click();
    await page.getByPlaceholder("you@example.com", { exact: true }).fill("kept@example.org");
    await card(page).getByRole("button", { name: "Sign in" }).click();
    assert.equal(await firstField(page).inputValue(), "kept@example.org");

    await firstField(page).fill("  name  ");
    const password = card(page).locator('input[autocomplete="current-password"]');
    await password.fill(" pass word ");
    await password.press("Enter");
    await password.press("Enter").catch(() => {});
    await page.locator(".app-frame").waitFor();
    const logins = await requestsTo(svc, "POST", "/api/auth/login");
    assert.equal(logins.length, 1, "one login request");
    assert.deepEqual(JSON.parse(logins[0].body), { emailOrUsername: "name" });
    const refused = await fetch(`${svc.base}/api/auth/login`, {
      method: "POST", headers: { "content-type": "application/json" },
      body: JSON.stringify({ emailOrUsername: "name", password: "pass word" }),
    });
    assert.equal(refused.status, 401, "the account's password has the spaces, so they were sent");
  });

  test("failures keep the form: a refusal, an unreachable service, a failed pull; a refused status never shows the frame", async (t) => {
    const svc = await ownService(t);
    const email = uniqueEmail("fail");
    await svc.control("POST", "seed-account", { email, password: DEFAULT_PASSWORD });
    const home = await tempDir(t, "tesmoro-home-");
    await pointHomeAt(home, svc.base);
    const app = await openApp(t, { account: "signed-out", home });
    const { page } = app;

    await submitGate(page, email, "wrong password 1");
    await waitFor("the refusal", async () => (await gateError(page).textContent().catch(() => "")) === "Wrong e-mail, user name or password");
    assert.equal(await firstField(page).inputValue(), email);
    assert.equal(await card(page).locator('input[autocomplete="current-password"]').inputValue(), "wrong password 1");

    await page.evaluate(() => (window.__notReloaded = true));
    await svc.inject({ method: "GET", path: "/api/data", status: 500, body: "oops" });
    await submitGate(page, email, DEFAULT_PASSWORD);
    await waitFor("the pull failure", async () => (await gateError(page).textContent().catch(() => "")) === "pull failed (500)");
    await shots(app, "gate-pull-failed.png");
    assert.equal(await page.evaluate(() => window.__notReloaded), true, "no reload after a failed pull");
    await page.reload();
    await page.locator(".app-frame").waitFor();

    await svc.stop();
    const other = await tempDir(t, "tesmoro-home-");
    await pointHomeAt(other, svc.base);
    const offline = await openApp(t, { account: "signed-out", home: other });
    await submitGate(offline.page, email, DEFAULT_PASSWORD);
    await waitFor("the unreachable service", async () =>
      ((await gateError(offline.page).textContent().catch(() => "")) ?? "").startsWith("Cannot reach the server: "));
    assert.equal(await firstField(offline.page).inputValue(), email);

    const refusing = await openApp(t, { account: "signed-in", refuseCommands: ["account_status"], ready: ".auth-gate__card" });
    await refusing.page.getByText("Cannot read the account status: Command account_status not found").waitFor();
    await shots(refusing, "gate-status-refused.png");
    assert.equal(await refusing.page.locator(".app-frame").count(), 0);
  });

  test("a saved session starts without the service, and a stalled pull neither holds the start nor lands late", async (t) => {
    const svc = await ownService(t);
    const account = await signedInHome(t, { service: svc });
    await svc.stop();
    const seenLoading = [
      () => {
        new MutationObserver(() => {
          if (document.querySelector(".auth-gate--loading")) window.__sawLoading = true;
        }).observe(document, { childList: true, subtree: true });
      },
    ];
    const offline = await openApp(t, { home: account.home, initScript: seenLoading });
    assert.equal(await offline.page.evaluate(() => window.__sawLoading === true), true, "Loading… came first");
    assert.equal(await offline.page.locator(".auth-gate__card").count(), 0);
    await offline.close();

    // The service back with a stalled answer to the start's pull, carrying a preference.
    const again = await startAccountService({ db: svc.dbFile, port: svc.port });
    onTestEnd(t, () => again.stop());
    const { keyHex } = await openBlob(again, account.email);
    const late = sealBlob(keyHex, { preferences: { "tesmoro.aiChatMode": "late" } });
    await again.inject({ method: "GET", path: "/api/data", stallMs: 20_000, status: 200, contentType: "application/json",
                         body: JSON.stringify({ version: 9, blob: late }) });
    const app = await openApp(t, { home: account.home });
    const frameAt = Date.now();
    const [stalled] = await requestsTo(again, "GET", "/api/data");
    assert.ok(frameAt < stalled.at + 20_000, "the frame came up while the pull still stalled");
    await waitFor("the window's own pull", async () => (await storageItem(app.page, "tesmoro.account.owner")) === account.email);
    const before = await app.page.evaluate(() => JSON.stringify(Object.entries(localStorage).sort()));
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, stalled.at + 21_000 - Date.now())));
    assert.equal(await app.page.evaluate(() => JSON.stringify(Object.entries(localStorage).sort())), before);
    assert.equal(await storageItem(app.page, "tesmoro.aiChatMode"), null);
  });
});

describe("preference sync", () => {
  test("a burst of font-size changes makes one upload; a second device starts with it; a saved host follows", async (t) => {
    const svc = await ownService(t);
    const a = await signedInHome(t, { service: svc });
    const b = await signedInHome(t, { service: svc, email: a.email, login: true });
    const appA = await openApp(t, { home: a.home });
    const puts = async () => (await requestsTo(svc, "PUT", "/api/data")).length;
    await waitFor("the first pull of A", async () => (await requestsTo(svc, "GET", "/api/data")).length >= 2);
    const putsBefore = await puts();
    for (const size of [11, 12, 13, 14, 17]) {
      await appA.page.evaluate((s) => window.__TESMORO_TEST__.appStore.getState().setTerminalPrefs({ fontSize: s }), size);
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    assert.match(await storageItem(appA.page, "tesmoro.v2.terminalPrefs"), /"fontSize":17/);
    await waitFor("the upload after the burst", async () => (await puts()) === putsBefore + 1, 15_000);
    await new Promise((resolve) => setTimeout(resolve, 4_000));
    assert.equal(await puts(), putsBefore + 1, "exactly one upload");
    const opened = await openBlob(svc, a.email);
    const prefs = JSON.parse(opened.text).preferences;
    assert.equal(JSON.parse(prefs["tesmoro.v2.terminalPrefs"]).fontSize, 17);

    const appB = await openApp(t, { home: b.home });
    assert.equal(await appB.page.evaluate(() => window.__TESMORO_TEST__.appStore.getState().terminalPrefs.fontSize), 17);

    const host = { id: "synced-host", name: "synced", hostname: "127.0.0.1", port: 22, username: "u", authType: "password" };
    const hostsA = JSON.parse((await appA.readData("hosts.json")) ?? "[]");
    const putsNow = await puts();
    await appA.page.evaluate(async (list) => {
      await window.api.hosts.save(list);
      window.dispatchEvent(new CustomEvent("tesmoro:account-dirty"));
    }, [...hostsA, host]);
    await waitFor("the upload of the host", async () => (await puts()) > putsNow, 15_000);
    await appB.close();
    const appB2 = await openApp(t, { home: b.home });
    await waitFor("the host on B", async () => JSON.parse((await appB2.readData("hosts.json")) ?? "[]").some((h) => h.id === "synced-host"));
  });

  test("signing in as another account wipes what only the first held", async (t) => {
    const svc = await ownService(t);
    const y = await signedInHome(t, { service: svc });
    const yHost = { id: "y-host", name: "y" };
    const [saved, pushed] = await runHeadless(y.home, [
      ["hosts_save", { hosts: [yHost] }],
      ["account_push", { args: { preferences: { "tesmoro.aiChatMode": "y-mode" } } }],
    ]);
    assert.ok(!saved.err && pushed.ok?.ok, JSON.stringify(pushed));

    // X's data, exchanged with its account once, then signed out.
    const x = await signedInHome(t, { service: svc });
    const [, xPushed] = await runHeadless(x.home, [
      ["hosts_save", { hosts: [{ id: "x-host", name: "x" }] }],
      ["account_push", { args: { preferences: {} } }],
      ["account_logout", {}],
    ]);
    assert.ok(xPushed.ok?.ok, JSON.stringify(xPushed));
    const app = await openApp(t, {
      home: x.home, account: "signed-out",
      storage: {
        "tesmoro.account.owner": x.email,
        "tesmoro.savedWorkspaces.v1": JSON.stringify([{ id: "w1", name: "x's", savedAt: "2026-01-01T00:00:00Z" }]),
        "tesmoro.aiHistory.v1": "[{\"id\":\"h\"}]",
        "tesmoro.v2.terminalPrefs": "{\"fontSize\":19}",
        "tesmoro.aiChatMode": "x-mode",
      },
    });
    await submitGate(app.page, y.email, DEFAULT_PASSWORD);
    await app.page.locator(".app-frame").waitFor();
    await waitFor("the owner Y", async () => (await storageItem(app.page, "tesmoro.account.owner")) === y.email);
    for (const key of ["tesmoro.savedWorkspaces.v1", "tesmoro.aiHistory.v1", "tesmoro.v2.terminalPrefs"])
      assert.equal(await storageItem(app.page, key), null, key);
    assert.equal(await storageItem(app.page, "tesmoro.aiChatMode"), "y-mode");
    // The start merges the built-in local host into the list and may already have saved it: it is no one's host.
    const hostIds = JSON.parse(await app.readData("hosts.json")).map((h) => h.id).filter((id) => id !== "tesmoro-localhost");
    assert.deepEqual(hostIds, ["y-host"]);
  });

  test("a secret store that cannot be read is shown at the gate and never overwritten by a sign-in", async (t) => {
    const account = await signedInHome(t);
    const store = path.join(account.home, DATA_DIR);
    // A sealed key whose Secret Service is away: the store cannot be opened now, and must not be replaced.
    await writeFile(path.join(store, "secure-store.key"), Buffer.concat([Buffer.from("TMKEY1S:"), crypto.randomBytes(60)]));
    const secrets = await readFile(path.join(store, "secrets.enc"));
    const env = { DBUS_SESSION_BUS_ADDRESS: "", XDG_RUNTIME_DIR: path.join(account.home, "no-runtime") };
    const app = await openApp(t, { home: account.home, account: "signed-out", env });
    await waitFor("the read error", async () => /secure-store\.key/.test((await gateError(app.page).textContent().catch(() => "")) ?? ""));
    await shots(app, "gate-store-unreadable.png");
    await submitGate(app.page, account.email, DEFAULT_PASSWORD);
    await waitFor("the save failure", async () =>
      ((await gateError(app.page).textContent().catch(() => "")) ?? "").startsWith("Could not save the session: "));
    assert.equal(await app.page.locator(".app-frame").count(), 0);
    assert.deepEqual(await readFile(path.join(store, "secrets.enc")), secrets);
  });
});
