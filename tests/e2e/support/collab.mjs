// Two app instances for collaboration tests: each a HOME signed in to the file's account service under its
// own user name, with the loopback sshd in its host list, in a Chromium context of its own.

import { randomBytes } from "node:crypto";
import path from "node:path";

import { accountService, signedInHome } from "./account.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor } from "./app.mjs";

export const PROMPT = /[$#]$/;
export const OWN = ".terminal-panel-host";
export const MIRROR = ".collab-mirror-terminal";

// Records every tone the page starts: the oscillator's frequency when it starts. With `frames`, also every
// terminal payload ("data" and "snapshot") the page receives from the collaboration relay, joined per stream
// in window.__collabRx.
function pageProbes({ frames }) {
  window.__tones = [];
  const Real = window.AudioContext;
  if (Real) {
    window.AudioContext = class extends Real {
      createOscillator() {
        const osc = super.createOscillator();
        const start = osc.start.bind(osc);
        osc.start = (...a) => {
          window.__tones.push(Math.round(osc.frequency.value));
          return start(...a);
        };
        return osc;
      }
    };
  }
  if (!frames) return;
  window.__collabRx = {};
  const RealSocket = window.WebSocket;
  window.WebSocket = class extends RealSocket {
    constructor(...args) {
      super(...args);
      if (new URL(String(args[0]), location.href).pathname !== "/ws") return;
      this.addEventListener("message", (ev) => {
        let f;
        try {
          f = JSON.parse(ev.data);
        } catch {
          return;
        }
        if ((f?.type === "data" || f?.type === "snapshot") && typeof f.payload === "string")
          window.__collabRx[f.stream] = (window.__collabRx[f.stream] ?? "") + f.payload;
      });
    }
  };
}

export const rowsOf = (page, selector) =>
  page.evaluate(
    (sel) => [...document.querySelectorAll(`${sel} .xterm-rows > div`)].map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()),
    selector,
  );

export async function waitRows(page, selector, what, match) {
  try {
    return await waitFor(what, async () => (await rowsOf(page, selector)).some((r) => match.test(r)));
  } catch (error) {
    // A page kept busy answers late: the failure does not wait for it more than a moment.
    const late = new Promise((resolve) => setTimeout(() => resolve(["(the page did not answer)"]), 2_000).unref());
    const screen = await Promise.race([rowsOf(page, selector).catch(() => []), late]);
    error.message += `; the screen:\n${screen.filter(Boolean).join("\n")}`;
    throw error;
  }
}

/** Two fresh user names of one test. */
export function collabNames() {
  const sfx = randomBytes(3).toString("hex");
  return [`ana-${sfx}`, `bo-${sfx}`];
}

/** The relay's statistics and one user's open connection in them. */
export async function relayStats() {
  const svc = await accountService();
  return {
    svc,
    stats: () => svc.control("GET", "ws/stats"),
    connOf: async (user) => (await svc.control("GET", "ws/stats")).connections.filter((c) => c.open && c.user === user).at(-1),
  };
}

/**
 * One signed-in window named `name`, with the loopback host "Loopback" of `sshd`, once its relay socket is up.
 * `recordFrames` keeps the terminal payloads the page receives (pageProbes).
 */
export async function collabInstance(t, sshd, name, { recordFrames = false, ...options } = {}) {
  const home = await tempDir(t, "tesmoro-home-");
  const key = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
  await signedInHome(t, { home, username: name });
  const host = { id: "srv-1", name: "Loopback", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath: key };
  const app = await openApp(t, {
    home,
    seedFiles: { [HOSTS_FILE]: JSON.stringify([host]) },
    context: { viewport: { width: 1280, height: 760 }, acceptDownloads: true },
    initScript: [pageProbes, { frames: recordFrames }],
    ...options,
  });
  app.name = name;
  const { connOf } = await relayStats();
  await waitFor(`${name}'s relay connection`, () => connOf(name));
  return app;
}

export async function connectTerminal(app) {
  await app.page.getByRole("button", { name: "Connect to Loopback" }).click();
  await app.page.locator(`${OWN} .xterm-rows`).waitFor();
  await waitRows(app.page, OWN, "the first prompt", PROMPT);
}

/** Types a line into the window's own terminal; with `match`, waits for a row that only its output makes. */
export async function run(app, line, what, match) {
  await app.page.locator(`${OWN} .xterm-screen`).click();
  await app.page.keyboard.type(line);
  await app.page.keyboard.press("Enter");
  if (match) await waitRows(app.page, OWN, what, match);
}

/** Opens the panel (by Ctrl+Alt+C from the focused pane with `shortcut`) and shares; gives the code. */
export async function sharePane(app, label, { shortcut = false } = {}) {
  if (shortcut) await app.page.keyboard.press("Control+Alt+c");
  else if (!(await app.page.locator(".collab-panel").count())) await app.page.getByRole("button", { name: "Toggle collaboration" }).click();
  await app.page.locator(".collab-share", { hasText: label }).click();
  const code = (await app.page.locator(".collab-code code").textContent()).trim();
  if (!/^[A-Z0-9]{6}$/.test(code)) throw new Error(`not a code: ${code}`);
  return code;
}

/** Types `typed` into the panel's code field (opening the panel when closed); gives the field. */
export async function typeCode(app, typed) {
  if (!(await app.page.locator(".collab-panel").count())) await app.page.keyboard.press("Control+Alt+c");
  const field = app.page.getByLabel("Session code");
  await field.fill("");
  await field.pressSequentially(typed);
  return field;
}
