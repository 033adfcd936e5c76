// Real agent tool calls from the page: a connected pane on a loopback sshd (or the local host), a tool runner
// made on its live session through the test handle, and the confirmation queue answered from the page.
//
//   const app = await openToolHost(t, sshd, { settings });
//   const runner = await app.runner({ cwdHint: app.remoteHome });
//   assert.equal(await runner.call("read_file", { file_path: "/x" }), "...");

import path from "node:path";

import { HOSTS_FILE, openApp, tempDir, waitFor } from "./app.mjs";

export const AGENT_SETTINGS_KEY = "tesmoro.v2.agentSettings";
// Tests run without confirmations unless they ask for them.
export const UNATTENDED = { agentRuntime: { permissionMode: "bypass_permissions" }, allowAll: true };

async function shellStarted(app) {
  const call = (await app.waitForCall("ssh_shell"))[0];
  await waitFor("the answer to the shell start", () => app.replyTo(call));
  return call.payload.args.sessionId;
}

function withRunnerHelpers(app, sessionId) {
  const page = app.page;
  // Calls one export of the page's tool test handle with JSON arguments.
  const handle = (method, ...args) =>
    page.evaluate(async ([m, a]) => (await window.__TESMORO_TEST__.aiTools())[m](...a), [method, args]);
  const runner = async (options = {}) => {
    const id = await handle("createTestRunner", { sessionId, ...options });
    return {
      id,
      call: (name, input, toolCallId) => handle("runTool", id, name, input, toolCallId),
      // Starts a call without waiting for it: `result()` waits for its answer, `done()` peeks (null while running).
      start: (name, input) => {
        const key = `tesmoro-test-call-${Math.random().toString(36).slice(2)}`;
        const started = page.evaluate(async ([id, name, input, key]) => {
          const tools = await window.__TESMORO_TEST__.aiTools();
          window[key] = tools.runTool(id, name, input);
          window[key].then((r) => (window[key + ":done"] = r));
        }, [id, name, input, key]);
        return {
          result: async () => {
            await started;
            return page.evaluate((key) => window[key], key);
          },
          done: async () => {
            await started;
            return page.evaluate((key) => window[key + ":done"] ?? null, key);
          },
        };
      },
      messages: () => handle("toolMessages", id),
      advance: (ms) => handle("advanceClock", id, ms),
      timers: () => handle("clockTimers", id),
    };
  };
  return {
    ...app,
    sessionId,
    runner,
    handle,
    pending: () => handle("pendingCommands").then((list) => list.map((c) => ({ ...c }))),
    resolve: (confirmationId, approved) => handle("resolveCommandConfirmation", confirmationId, approved),
    setSettings: (settings) => page.evaluate(([k, v]) => localStorage.setItem(k, JSON.stringify(v)), [AGENT_SETTINGS_KEY, settings]),
  };
}

// Opens the app with the sshd's host saved and its pane connected; the client key sits in the test HOME.
export async function openToolHost(t, sshd, { settings = UNATTENDED, storage = {}, viewport = { width: 1200, height: 800 } } = {}) {
  const home = await tempDir(t, "tesmoro-home-");
  const key = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
  const host = { id: "srv-1", name: "Loopback", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath: key };
  const app = await openApp(t, {
    home,
    seedFiles: { [HOSTS_FILE]: JSON.stringify([host]) },
    storage: { [AGENT_SETTINGS_KEY]: JSON.stringify(settings), ...storage },
    context: { viewport },
  });
  await app.page.getByRole("button", { name: "Connect to Loopback" }).click();
  await app.page.locator(".terminal-panel-host .xterm-rows").waitFor();
  const sessionId = await shellStarted(app);
  return { ...withRunnerHelpers(app, sessionId), remoteHome: sshd.passwordUser?.home ?? home };
}

// Opens the app with a terminal on the built-in local host (its commands run in the test HOME).
export async function openLocalToolHost(t, { settings = UNATTENDED } = {}) {
  const app = await openApp(t, { storage: { [AGENT_SETTINGS_KEY]: JSON.stringify(settings) }, context: { viewport: { width: 1200, height: 800 } } });
  await app.page.getByRole("button", { name: "Open terminal" }).click();
  await app.page.locator(".terminal-panel-host .xterm-screen").waitFor();
  const sessionId = await shellStarted(app);
  return { ...withRunnerHelpers(app, sessionId), remoteHome: app.home };
}

// The terminal's rows as plain text.
export function terminalRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".terminal-panel-host .xterm-rows > div")].map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()),
  );
}
