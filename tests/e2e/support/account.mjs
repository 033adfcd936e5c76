// The project's account service for end-to-end tests, and HOMEs signed in to it.
//
// One service per test file (with its test controls, a temporary database), started on first use and stopped
// by its PID when the file's tests are done. signedInHome runs tesmoro-headless once in a fresh HOME to point
// it at the service and register (or, with `login`, sign in to an existing account), then lets it exit: the
// app opened on that HOME starts signed in through its own saved session.
//
//   const home = await signedInHome(t);                          // a new account with a unique e-mail
//   const second = await signedInHome(t, { email: home.email, login: true });  // a second device
//   const svc = await accountService();  svc.requests(); svc.inject({ method, path, status, body })

import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { after } from "node:test";
import { fileURLToPath } from "node:url";

import { runHeadless } from "./headless.mjs";

export { runHeadless };

const here = path.dirname(fileURLToPath(import.meta.url));
export const SERVICE_SCRIPT = path.resolve(here, "../../../service/account/server.mjs");
export const DEFAULT_PASSWORD = "correct horse 8";
const DATA_DIR = ".local/share/com.tesmoro.app";
const START_MS = 30_000;

// Starts a service process; resolves once it prints its address. `args` adds flags.
export async function startAccountService({ db, port = 0, args = [], testControls = true } = {}) {
  const flags = ["--db", db, "--port", String(port), ...(testControls ? ["--test-controls"] : []), ...args];
  const child = spawn(process.execPath, [SERVICE_SCRIPT, ...flags], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the account service did not start: ${stderr}`)), START_MS);
    readline.createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      if (line.startsWith("listening ")) resolve(line.slice("listening ".length));
      else reject(new Error(`the account service said: ${line}`));
    });
    child.once("exit", (code) => reject(new Error(`the account service exited (${code}): ${stderr}`)));
  });
  const control = async (method, name, body) => {
    const res = await fetch(`${base}/__test/${name}`, {
      method,
      headers: { "content-type": "application/json" },
      body: method === "GET" ? undefined : JSON.stringify(body ?? {}),
    });
    if (res.status !== 200) throw new Error(`account control ${name}: status ${res.status}`);
    return res.json();
  };
  return {
    base,
    dbFile: db,
    port: Number(new URL(base).port),
    pid: child.pid,
    control,
    requests: async () => (await control("GET", "requests")).requests,
    users: async () => (await control("GET", "users")).users,
    inject: (reply) => control("POST", "inject", reply),
    stop: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      process.kill(child.pid, "SIGTERM");
      await exited;
    },
  };
}

let shared = null;
let sharedDir = null;
/** This test file's service (started on first use, stopped when the file is done). */
export function accountService() {
  shared ??= (async () => {
    sharedDir = await mkdtemp(path.join(os.tmpdir(), "tesmoro-account-"));
    return startAccountService({ db: path.join(sharedDir, "account.sqlite") });
  })();
  return shared;
}
after(async () => {
  if (!shared) return;
  await (await shared).stop();
  await rm(sharedDir, { recursive: true, force: true });
});

/**
 * The account's data key, derived by Node's own scrypt from `password` and the account's current salt, and its
 * stored blob opened with it: { version, text } or { error }, with keyHex.
 */
export async function openBlob(svc, email, password = DEFAULT_PASSWORD) {
  const user = (await svc.users()).find((u) => u.email === email);
  const { hex } = await svc.control("POST", "scrypt", { password, saltHex: user.kdfSalt });
  return { ...(await svc.control("POST", "open-blob", { email, keyHex: hex })), keyHex: hex };
}

/** A fresh unique e-mail address. */
export function uniqueEmail(prefix = "user") {
  return `${prefix}-${randomBytes(5).toString("hex")}@example.org`;
}

/** Writes the account-config.json that points `home` at `base` (what a signed-out HOME needs). */
export async function pointHomeAt(home, base) {
  await mkdir(path.join(home, DATA_DIR), { recursive: true, mode: 0o700 });
  await writeFile(path.join(home, DATA_DIR, "account-config.json"), JSON.stringify({ apiBaseUrl: base }), { mode: 0o600 });
}

/**
 * Signs `home` (default: a fresh temporary HOME, removed when the test ends) in to the file's service: a new
 * account, or with `login` an existing one. Resolves to { home, email, password, username, base }.
 */
export async function signedInHome(t, options = {}) {
  const { tempDir } = await import("./app.mjs");
  const svc = options.service ?? (await accountService());
  const home = options.home ?? (await tempDir(t, "tesmoro-home-"));
  const email = options.email ?? uniqueEmail();
  const password = options.password ?? DEFAULT_PASSWORD;
  const username = options.username ?? null;
  const signIn = options.login
    ? ["account_login", { args: { email, password } }]
    : ["account_register", { args: { email, password, username } }];
  const [setUrl, signedIn] = await runHeadless(home, [["account_set_api_base_url", { args: { url: svc.base } }], signIn]);
  if (!setUrl.ok?.ok) throw new Error(`account_set_api_base_url: ${JSON.stringify(setUrl)}`);
  if (!signedIn.ok?.ok) throw new Error(`${signIn[0]}: ${JSON.stringify(signedIn)}`);
  return { home, email, password, username, base: svc.base };
}
