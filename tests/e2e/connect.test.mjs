// Connecting panes through the real interface against the loopback sshd: a key host from its tile, a
// refused connection with its banner and "Connect", closing a pane ends its SSH session, and hosts whose
// records the backend or the interface refuses.

import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor } from "./support/app.mjs";

let sshd;

before(async () => {
  sshd = await startSshd();
});

after(async () => {
  await sshd?.close();
});

const keyHost = (keyPath, extra = {}) => ({
  id: "box",
  name: "Box",
  hostname: sshd.address,
  port: sshd.port,
  username: sshd.user,
  authType: "key",
  privateKeyPath: keyPath,
  ...extra,
});

// Records every text the connecting indicator showed, however briefly.
const watchConnecting = [
  () => {
    window.__connectingSeen = [];
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".pane-chrome__connecting")) window.__connectingSeen.push(el.textContent);
    }).observe(document, { subtree: true, childList: true });
  },
  undefined,
];

// The seeded list holds the built-in host with its user name already, so the start saves nothing.
const localhost = { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "e2e-user", authType: "local" };

// A HOME holding an authorised key (the backend reads key files only inside the home folder) and the hosts
// that `makeHosts(keyPath)` gives.
async function openWithHosts(t, makeHosts, { storage } = {}) {
  const home = await tempDir(t, "tesmoro-home-");
  const keyPath = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
  const text = JSON.stringify([localhost, ...makeHosts(keyPath)], null, 2);
  return openApp(t, { home, seedFiles: { [HOSTS_FILE]: text }, env: { USER: "e2e-user" }, storage, initScript: watchConnecting });
}

const connected = (page) => page.locator('.pane-chrome__toolbar[data-connected="true"]');

// Clicks the terminal, waits for a prompt and runs `command`.
async function runInTerminal(page, command) {
  await page.locator(".pane-chrome .xterm").click();
  await waitFor("a prompt", async () => (await terminalRows(page)).some((r) => /[$#] ?$/.test(r)));
  await page.keyboard.type(`${command}\n`);
}

const terminalRows = (page) =>
  page.locator(".pane-chrome .xterm-rows > div").evaluateAll((rows) => rows.map((r) => r.textContent.trimEnd()));

describe("connecting panes", () => {
  test("a key host connects from its tile, runs commands, and its close button ends the session", async (t) => {
    const app = await openWithHosts(t, (key) => [keyHost(key)]);
    const { page } = app;
    await page.getByRole("button", { name: "Connect to Box" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    assert.ok((await page.evaluate(() => window.__connectingSeen)).includes("Connecting…"));
    assert.equal(await page.locator(".pane-chrome__title").innerText(), "Box");
    assert.equal(await page.locator(".pane-chrome__meta").innerText(), `ssh · ${sshd.user}@${sshd.address}`);
    const [connect] = app.callsOf("ssh_connect");
    assert.equal(connect.payload.args.port, sshd.port);
    assert.equal(connect.payload.args.keepaliveInterval, 10);

    await runInTerminal(page, "whoami");
    await waitFor("the user name on a row", async () => (await terminalRows(page)).includes(sshd.user));

    const from = sshd.logSize();
    await page.getByRole("button", { name: "Close pane" }).click();
    await sshd.waitLog("Received disconnect from", from);
    await page.locator(".pane-chrome").waitFor({ state: "detached" });
    const sessionId = connect.payload.args.sessionId;
    assert.ok(app.callsOf("ssh_disconnect").some((c) => c.payload.sessionId === sessionId));
    await page.getByRole("button", { name: "Connect to Box" }).waitFor();
  });

  test("exit ends the shell with a notice; with auto-reconnect on it brings a new session and a fresh prompt", async (t) => {
    const plain = await openWithHosts(t, (key) => [keyHost(key)]);
    await plain.page.getByRole("button", { name: "Connect to Box" }).click();
    await connected(plain.page).waitFor();
    await runInTerminal(plain.page, "exit");
    await waitFor("the closed notice", async () => (await terminalRows(plain.page)).includes("[Session closed]"));
    assert.equal(plain.callsOf("ssh_connect").length, 1);
    await plain.close();

    const app = await openWithHosts(t, (key) => [keyHost(key)], {
      storage: { "tesmoro.v2.terminalPrefs": JSON.stringify({ autoreconnect: true }) },
    });
    const { page } = app;
    await page.getByRole("button", { name: "Connect to Box" }).click();
    await connected(page).waitFor();
    await runInTerminal(page, "exit");
    await app.waitForCall("ssh_connect", 2);
    const [first, second] = app.callsOf("ssh_connect").map((c) => c.payload.args.sessionId);
    assert.notEqual(second, first);
    await connected(page).waitFor();
    await runInTerminal(page, "echo again-$((6*7))");
    await waitFor("output of the new shell", async () => (await terminalRows(page)).includes("again-42"));
    assert.ok(app.callsOf("ssh_shell").some((c) => c.payload.args.sessionId === second));
  });

  test("with sshd stopped the banner shows the backend's text and Connect works once it runs again", async (t) => {
    await sshd.stop();
    t.after(() => sshd.start());
    const app = await openWithHosts(t, (key) => [keyHost(key)]);
    const { page } = app;
    await page.getByRole("button", { name: "Connect to Box" }).click();
    const banner = page.locator(".pane-chrome__banner--error");
    await banner.waitFor();
    assert.equal(await banner.innerText(), "Failed to connect: Connection refused");
    assert.equal(await page.locator(".pane-chrome__placeholder-title").innerText(), "Ready");
    const firstId = app.callsOf("ssh_connect")[0].payload.args.sessionId;

    await sshd.start();
    await page.getByRole("button", { name: "Connect", exact: true }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    assert.equal(await banner.count(), 0);
    const ids = app.callsOf("ssh_connect").map((c) => c.payload.args.sessionId);
    assert.equal(ids.length, 2);
    assert.notEqual(ids[1], firstId, "a failed attempt's session id is never reused");
  });

  test("hosts the backend or the interface refuse get a clear answer and lose nothing", async (t) => {
    const app = await openWithHosts(t, (key) => [
      keyHost(key, { id: "high", name: "High port", port: 70000 }),
      keyHost(key, { id: "zero", name: "Port zero", port: 0 }),
      keyHost(key, { id: "nouser", name: "No user", username: "  " }),
    ]);
    const { page } = app;
    const banner = page.locator(".workspace-single-stack__pane.is-active .pane-chrome__banner--error");
    const closeActive = () => page.locator(".workspace-single-stack__pane.is-active").getByRole("button", { name: /^Close/ }).click();

    await page.getByRole("button", { name: "Connect to High port" }).click();
    await banner.waitFor();
    assert.equal(await banner.innerText(), "SSH connection failed.");
    const high = app.callsOf("ssh_connect")[0];
    assert.match(app.replyTo(high).err, /^invalid args `args` for command `ssh_connect`/);
    await closeActive();

    await page.getByRole("button", { name: "Connect to Port zero" }).click();
    await waitFor("the port-zero connect", () => app.callsOf("ssh_connect").length === 2);
    assert.equal(app.callsOf("ssh_connect")[1].payload.args.port, 22);
    await banner.or(page.locator('.is-active .pane-chrome__toolbar[data-connected="true"]')).waitFor();
    await closeActive();

    await page.getByRole("button", { name: "Connect to No user" }).click();
    await banner.waitFor();
    assert.equal(await banner.innerText(), "Set username and password for this host (edit host in sidebar).");
    assert.equal(app.callsOf("ssh_connect").length, 2);
    assert.deepEqual(app.callsOf("hosts_save"), [], "nothing about these hosts was rewritten");
  });
});
