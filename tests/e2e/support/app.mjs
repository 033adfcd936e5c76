// The one way end-to-end tests open the real interface: a temporary HOME with seeded files, the relay and a
// headless host on it, a Chromium context with seeded page storage, and the page waiting for the first render.
// Start-up steps added to the interface later change this file only.
//
//   const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: "[]" }, storage: { key: "value" } });
//   await app.page.getByText("Localhost").click();
//   await app.waitForCall("hosts_save");

import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readdir, readFile, rename, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after } from "node:test";
import { fileURLToPath } from "node:url";

import { accountService, pointHomeAt, signedInHome } from "./account.mjs";
import { launchBrowser } from "./browser.mjs";
import { startRelay } from "./relay.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const interfaceDir = path.resolve(here, "../../../interface");

export const WAIT_MS = 20_000;
// The application data folder inside a test HOME (no XDG_DATA_HOME is passed on).
export const DATA_DIR = ".local/share/com.tesmoro.app";
export const HOSTS_FILE = `${DATA_DIR}/hosts.json`;

// A probe still running at the deadline gets this much longer to answer, then the wait fails without it.
const LATE_PROBE_MS = 5_000;

// Polls `probe` until it returns a truthy value; fails after the deadline with `what` in the message. A probe
// that does not answer (a page.evaluate on a page kept busy) holds the wait at most LATE_PROBE_MS past it.
export async function waitFor(what, probe, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  const timedOut = () => new Error(`timed out waiting for ${what}`);
  for (;;) {
    const running = Promise.resolve().then(probe);
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(timedOut()), Math.max(0, deadline + LATE_PROBE_MS - Date.now()));
    });
    running.catch(() => {}); // an abandoned probe may still fail later
    let value;
    try {
      value = await Promise.race([running, late]);
    } finally {
      clearTimeout(timer);
    }
    if (value) return value;
    if (Date.now() > deadline) throw timedOut();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function sourceFingerprint() {
  const hash = createHash("sha256");
  const walk = async (dir) => {
    for (const entry of (await readdir(dir, { withFileTypes: true })).sort((a, b) => a.name.localeCompare(b.name))) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) await walk(full);
      else hash.update(full).update(await readFile(full));
    }
  };
  await walk(path.join(interfaceDir, "src"));
  for (const f of ["index.html", "package-lock.json", "vite.config.ts"]) hash.update(await readFile(path.join(interfaceDir, f)));
  return hash.digest("hex").slice(0, 16);
}

function runVite(outDir) {
  return new Promise((resolve, reject) => {
    const vite = path.join(interfaceDir, "node_modules/.bin/vite");
    const child = spawn(vite, ["build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
      cwd: interfaceDir,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`interface build failed: ${stderr}`))));
  });
}

// The built interface. Under ctest it is the build's own output (TESMORO_INTERFACE_DIST); run by hand, one
// build per state of the sources is kept in the temporary folder, so the files of a run share one build.
let distPromise = null;
export function interfaceDist() {
  distPromise ??= (async () => {
    if (process.env.TESMORO_INTERFACE_DIST) return process.env.TESMORO_INTERFACE_DIST;
    const dir = path.join(os.tmpdir(), `tesmoro-e2e-dist-${await sourceFingerprint()}`);
    if (existsSync(path.join(dir, "index.html"))) return dir;
    const partial = await mkdtemp(`${dir}-partial-`);
    await runVite(partial);
    try {
      await rename(partial, dir);
    } catch {
      await rm(partial, { recursive: true, force: true }); // another file of the run finished first
    }
    return dir;
  })();
  return distPromise;
}

let browserPromise = null;
function sharedBrowser() {
  browserPromise ??= launchBrowser();
  return browserPromise;
}
after(async () => {
  if (browserPromise) await (await browserPromise).close();
});

// Runs `fn` when the test ends, before every step registered earlier here: an app closes before the HOME it
// ran on is removed. Every step runs even if one fails, so a failed removal never leaves a host running.
const endSteps = new WeakMap();
export function onTestEnd(t, fn) {
  let steps = endSteps.get(t);
  if (!steps) {
    steps = [];
    endSteps.set(t, steps);
    t.after(async () => {
      let failure = null;
      while (steps.length) {
        try {
          await steps.pop()();
        } catch (e) {
          failure ??= e;
        }
      }
      if (failure) throw failure;
    });
  }
  steps.push(fn);
}

// A fresh temporary folder removed when the test ends.
export async function tempDir(t, prefix = "tesmoro-e2e-") {
  const dir = await mkdtemp(path.join(os.tmpdir(), prefix));
  onTestEnd(t, () => rm(dir, { recursive: true, force: true, maxRetries: 5 }));
  return dir;
}

async function seed(home, files) {
  for (const [rel, content] of Object.entries(files)) {
    const file = path.join(home, rel);
    await mkdir(path.dirname(file), { recursive: true, mode: 0o700 });
    await writeFile(file, content, { mode: 0o600 });
  }
}

// The substitute's own pretend account (standalone pages have no backend to sign in to).
const SUBSTITUTE_ACCOUNT_KEY = "tesmoro-v2-dev-account";

// Opens the app. Options:
//   account     "signed-in" (default): a new account on this file's account service, the frame awaited;
//               "signed-out": the HOME only points at the service, so the page shows the sign-in gate;
//               "none": no account set-up at all (the built-in address, which does not resolve)
//   home        a HOME of the test's own; one an earlier start prepared (it has account-config.json) is left
//               as it is; otherwise a new temporary one
//   seedFiles   {path relative to HOME: content} written before the host starts
//   storage     {key: text} put into the page's local storage before its scripts run (first load only)
//   env         more environment for the headless host
//   context     Playwright context options (userAgent, viewport, …); permissions: granted for the origin
//   initScript  [fn, arg] run in the page before its scripts
//   onPage      called with the page before it loads (to attach listeners)
//   standalone  open the page without the relay's token: no host behind the gateway
//   ready       selector that marks the first render (default: the frame when signed in, else the gate)
//   refuseCommands  command names answered "Command NAME not found", as by a backend without them
//   browser     a browser of the test's own (other flags); the run's shared one otherwise
// Returns { page, context, relay, home, account, dataDir, callsOf(cmd), waitForCall(cmd), readData(name), close() };
// `account` is { email, password, base } of the signed-in account.
export async function openApp(t, options = {}) {
  const mode = options.account ?? "signed-in";
  let account = null;
  const home = options.home ?? (await tempDir(t, "tesmoro-home-"));
  // A HOME opened before (it points at a service already) starts as it was left.
  const prepared = existsSync(path.join(home, DATA_DIR, "account-config.json"));
  if (!prepared && !options.standalone && mode === "signed-in") account = await signedInHome(t, { home });
  if (!prepared && !options.standalone && mode === "signed-out") await pointHomeAt(home, (await accountService()).base);
  await seed(home, options.seedFiles ?? {});
  const relay = await startRelay({
    home, env: options.env ?? {}, pagesDir: await interfaceDist(), refuse: options.refuseCommands ?? [],
  });
  const browser = options.browser ?? (await sharedBrowser());
  const { permissions = [], ...contextOptions } = options.context ?? {};
  const context = await browser.newContext(contextOptions);
  context.setDefaultTimeout(WAIT_MS);
  if (permissions.length) await context.grantPermissions(permissions, { origin: relay.origin });
  const storage = { ...(options.storage ?? {}) };
  if (options.standalone && mode === "signed-in" && !(SUBSTITUTE_ACCOUNT_KEY in storage))
    storage[SUBSTITUTE_ACCOUNT_KEY] = JSON.stringify({ email: "preview@example.org" });
  if (Object.keys(storage).length) {
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem("tesmoro-e2e-seeded")) return;
      sessionStorage.setItem("tesmoro-e2e-seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (options.initScript) await context.addInitScript(...options.initScript);
  const page = await context.newPage();
  if (options.onPage) options.onPage(page);
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e));
  let closed = false;
  const close = async () => {
    if (closed) return;
    closed = true;
    await context.close();
    await relay.close();
  };
  onTestEnd(t, close);
  await page.goto(options.standalone ? `${relay.origin}/index.html` : relay.url);
  const ready = options.ready ?? (mode === "signed-in" ? ".app-frame" : ".auth-gate__card");
  await page.locator(ready).first().waitFor({ timeout: WAIT_MS });

  const callsOf = (cmd) => relay.calls.filter((c) => c.cmd === cmd);
  return {
    page,
    context,
    relay,
    home,
    account,
    dataDir: path.join(home, DATA_DIR),
    pageErrors,
    callsOf,
    waitForCall: (cmd, count = 1) => waitFor(`${count} call(s) of ${cmd}`, () => callsOf(cmd).length >= count && callsOf(cmd)),
    // The reply the host gave to a call, as {ok} or {err}.
    replyTo: (call) => relay.lines.map((l) => JSON.parse(l)).find((m) => m.t === "reply" && m.id === call.id),
    readData: async (name) => {
      try {
        return await readFile(path.join(home, DATA_DIR, name), "utf8");
      } catch {
        return null;
      }
    },
    fileStat: (name) => stat(path.join(home, DATA_DIR, name)),
    close,
  };
}
