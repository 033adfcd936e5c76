// The settings pane in Chromium over the relay: the ways in (Ctrl+, / Ctrl+Shift+P / the home dock), the tab
// switching, and each tab against the real backend: terminal preferences on a live terminal of the loopback
// sshd, stored credentials, the default browser address, plugin installs, AI keys in the encrypted store and
// the agent settings record.

import assert from "node:assert/strict";
import { mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { DATA_DIR, HOSTS_FILE, openApp, tempDir, waitFor } from "./support/app.mjs";
import { tmplugin } from "./support/tmplugin.mjs";

const TAB_LABELS = ["Account", "General", "Terminal", "AI", "Agent", "Plugins", "Keychain", "Logs"];
const PREFS_KEY = "tesmoro.v2.terminalPrefs";
const AGENT_KEY = "tesmoro.v2.agentSettings";

// Screenshots for a person to look at, only when asked for.
async function shot(page, name) {
  const dir = process.env.TESMORO_E2E_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `settings-${name}.png`) });
}

const tablist = (page) => page.getByRole("tablist", { name: "Settings sections" });
const settingsTab = (page, label) => tablist(page).getByRole("tab", { name: label, exact: true });
const selectedTab = (page) => tablist(page).locator('[aria-selected="true"]').innerText();
const settingsPaneCount = (page) =>
  page.evaluate(() => {
    const s = window.__TESMORO_TEST__.appStore.getState();
    return s.tabOrder.filter((id) => s.panes[id]?.kind === "settings").length;
  });
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);

async function openSettings(page, tab) {
  await page.keyboard.press("Control+Comma");
  await tablist(page).waitFor();
  if (tab) await settingsTab(page, tab).click();
}

async function openWithProbe(t, options = {}) {
  const app = await openApp(t, options);
  await app.page.waitForFunction(() => window.__TESMORO_TEST__);
  return app;
}

describe("ways in", () => {
  test("Ctrl+, opens one Settings tab on Account, the dock opens it too, Ctrl+Shift+P goes to Plugins and stays pending", async (t) => {
    const scripts = [];
    const app = await openWithProbe(t, { onPage: (page) => page.on("request", (r) => scripts.push(r.url())) });
    const { page } = app;
    const settingsScripts = () => scripts.filter((u) => /SettingsPanel[^/]*\.js$/.test(u));
    assert.deepEqual(settingsScripts(), [], "no settings script before the first opening");

    await openSettings(page);
    assert.deepEqual((await tablist(page).getByRole("tab").allInnerTexts()).map((s) => s.trim()), TAB_LABELS);
    assert.equal(await selectedTab(page), "Account");
    assert.equal(settingsScripts().length, 1, "the settings script is fetched on opening");
    await shot(page, "account");
    await page.keyboard.press("Control+Comma");
    assert.equal(await settingsPaneCount(page), 1, "a second Ctrl+, focuses the same tab");

    // Ctrl+Shift+P while open switches the tab.
    await page.keyboard.press("Control+Shift+P");
    await waitFor("the plugins tab", async () => (await selectedTab(page)) === "Plugins");
    assert.equal(await settingsPaneCount(page), 1);

    // Closed, then opened again with Ctrl+,: the request is still pending, so it opens on Plugins.
    await page.locator(".pane-chrome--focused .pane-chrome__close").click();
    await waitFor("the settings tab closed", async () => (await settingsPaneCount(page)) === 0);
    await openSettings(page);
    await waitFor("the pending plugins tab", async () => (await selectedTab(page)) === "Plugins");

    // The home dock's Settings: focuses the open one, and opens a new one on Account once it is closed.
    await page.locator(".pane-chrome--focused .pane-chrome__close").click();
    await waitFor("the settings tab closed", async () => (await settingsPaneCount(page)) === 0);
    await page.evaluate(() => window.__TESMORO_TEST__.appStore.getState().setFocusedPane("tesmoro-home"));
    await page.getByRole("toolbar", { name: "Quick actions" }).getByRole("button", { name: "Settings" }).click();
    await tablist(page).waitFor();
    assert.equal(await selectedTab(page), "Account");
    await page.evaluate(() => window.__TESMORO_TEST__.appStore.getState().setFocusedPane("tesmoro-home"));
    await page.getByRole("toolbar", { name: "Quick actions" }).getByRole("button", { name: "Settings" }).click();
    assert.equal(await settingsPaneCount(page), 1);
    assert.deepEqual(app.pageErrors, []);
  });

  test("tab switching drops a tab's own inputs, keeps the pane's, and follows requests", async (t) => {
    const { page, pageErrors } = await openWithProbe(t);
    await openSettings(page, "Terminal");
    await page.getByLabel("New theme name").fill("Half typed");
    await settingsTab(page, "General").click();
    await page.getByLabel("Default URL").fill("typed.example");
    // A theme saved elsewhere meanwhile is read again when the tab opens.
    await page.evaluate(() =>
      localStorage.setItem(
        "tesmoro.v2.customTerminalThemes",
        JSON.stringify([{ id: "custom:elsewhere", name: "From elsewhere", palette: {} }]),
      ),
    );
    await settingsTab(page, "Terminal").click();
    assert.equal(await page.getByLabel("New theme name").inputValue(), "");
    await page.getByRole("button", { name: "From elsewhere theme" }).waitFor();
    await settingsTab(page, "General").click();
    assert.equal(await page.getByLabel("Default URL").inputValue(), "typed.example", "the pane keeps the typed address");

    await page.evaluate(async () => (await window.__TESMORO_TEST__.settingsTabs()).requestSettingsTab("ai"));
    await waitFor("the AI tab", async () => (await selectedTab(page)) === "AI");
    assert.deepEqual(pageErrors, []);
  });
});

describe("general, logs", () => {
  test("the default address is stored normalised, a script address is refused visibly, Reset restores the default", async (t) => {
    const { page, pageErrors } = await openWithProbe(t);
    await openSettings(page, "General");
    const field = page.getByLabel("Default URL");
    await field.fill("example.org");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByText("Saved", { exact: true }).waitFor();
    assert.equal(await field.inputValue(), "https://example.org");
    assert.equal(await page.evaluate(() => localStorage.getItem("tesmoro.v2.browserDefaultUrl")), "https://example.org");
    await shot(page, "general");
    // "Saved" goes after a while.
    await page.getByText("Saved", { exact: true }).waitFor({ state: "detached" });

    await field.fill("javascript:alert(1)");
    await field.press("Enter");
    await page.getByText("Not saved: only http, https and about addresses").waitFor();
    assert.equal(await field.inputValue(), "https://example.org", "the previous value is back");
    assert.equal(await page.evaluate(() => localStorage.getItem("tesmoro.v2.browserDefaultUrl")), "https://example.org");

    await page.getByRole("button", { name: "Reset" }).click();
    assert.equal(await field.inputValue(), "https://duckduckgo.com/");
    assert.equal(await page.evaluate(() => localStorage.getItem("tesmoro.v2.browserDefaultUrl")), null);

    const check = page.getByRole("button", { name: "Check now" });
    await check.click();
    // The check runs through the host's updater; without a feed it answers and the button is idle again.
    await page.getByRole("button", { name: /Checking…|Up to date|Check now/ }).waitFor();
    await page.getByRole("button", { name: "Check now" }).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  test("the logs tab shows what this build answers, filters it and says when nothing matches", async (t) => {
    const { page, pageErrors } = await openWithProbe(t);
    await openSettings(page, "Logs");
    const output = page.getByLabel("Log output");
    await output.getByText("[mock] No logs in browser mode").waitFor();
    await page.getByRole("button", { name: "error", exact: true }).click();
    await output.getByText("No log entries.").waitFor();
    await page.getByRole("button", { name: "all", exact: true }).click();
    await page.getByLabel("Search logs").fill("nothing like this");
    await output.getByText("No log entries matching filter.").waitFor();
    await page.getByLabel("Search logs").fill("MOCK");
    await output.getByText("[mock] No logs in browser mode").waitFor();
    await shot(page, "logs");
    assert.deepEqual(pageErrors, []);
  });
});

describe("keychain", () => {
  const hosts = [
    { id: "host-a", name: "Alpha", hostname: "a.example", port: 22, username: "u", authType: "password" },
    { id: "host-b", name: "Bravo", hostname: "b.example", port: 22, username: "u", authType: "key" },
    { id: "host-c", name: "Charlie", hostname: "c.example", port: 22, username: "u", authType: "password" },
  ];

  test("lists the hosts with secrets, clears one without an account upload, and says when the store is unreadable", async (t) => {
    const app = await openWithProbe(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify(hosts) } });
    const { page } = app;
    await page.evaluate(async () => {
      await window.api.creds.set("host-a", { password: "pw-a" });
      await window.api.creds.set("host-b", { passphrase: "pp-b" });
      window.__dirty = 0;
      window.addEventListener("tesmoro:account-dirty", () => window.__dirty++);
      // Every text the Clear buttons show, however briefly.
      window.__buttonTexts = new Set();
      new MutationObserver(() => {
        for (const b of document.querySelectorAll("button[aria-label^='Clear credentials']")) window.__buttonTexts.add(b.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await openSettings(page, "Keychain");
    const alpha = page.getByLabel("Credentials of Alpha");
    const bravo = page.getByLabel("Credentials of Bravo");
    await alpha.getByText("password", { exact: true }).waitFor();
    await bravo.getByText("passphrase", { exact: true }).waitFor();
    assert.equal(await page.getByLabel("Credentials of Charlie").count(), 0);
    assert.equal(await alpha.getByText("passphrase", { exact: true }).count(), 0);
    await shot(page, "keychain");

    await page.getByRole("button", { name: "Clear credentials for Alpha" }).click();
    await alpha.waitFor({ state: "detached" });
    assert.ok((await page.evaluate(() => [...window.__buttonTexts])).includes("Clearing..."));
    // The store keeps an empty record for a cleared host: no password, no passphrase.
    const cleared = await page.evaluate(() => window.api.creds.get("host-a"));
    assert.ok(!cleared?.password && !cleared?.passphrase, JSON.stringify(cleared));
    assert.equal(await page.evaluate(() => window.__dirty), 0, "clearing schedules no account upload");

    // A store file that exists but cannot be read (a folder in its place): reads fail rather than answer null.
    await rm(path.join(app.dataDir, "secrets.enc"));
    await mkdir(path.join(app.dataDir, "secrets.enc"));
    await settingsTab(page, "General").click();
    await settingsTab(page, "Keychain").click();
    await page.getByText(/^Could not read stored credentials: /).waitFor();
    assert.equal(await page.getByRole("button", { name: /^Clear credentials/ }).count(), 0);
    await shot(page, "keychain-unreadable");
  });
});

describe("plugins", () => {
  const demo = (id) => tmplugin({ id, name: id, version: "1.2.0", description: `${id} does things` }, "module.exports = () => {};");

  // A file of a drop on the tab: the page builds the DataTransfer with real File objects.
  const dropOnTab = (page, name, bytes) =>
    page.evaluate(
      ({ name, bytes }) => {
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array(bytes)], name));
        const el = document.querySelector(".settings-v2__plugins");
        for (const type of ["dragenter", "dragover", "drop"])
          el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
      },
      { name, bytes: [...bytes] },
    );

  test("a quoted file:// path installs decoded, a dropped .TMPLUGIN installs, x.zip is refused, toggle and uninstall reach the backend", async (t) => {
    const folder = path.join(await tempDir(t), "My Plugins");
    await mkdir(folder);
    const file = path.join(folder, "path-demo.tmplugin");
    await writeFile(file, demo("path-demo"));
    const app = await openWithProbe(t);
    const { page } = app;
    await openSettings(page, "Plugins");
    await page.getByText(/^No plugins installed\./).waitFor();

    await page.getByLabel("Plugin path", { exact: true }).fill(`"file://${file.replaceAll(" ", "%20")}"`);
    await page.getByRole("button", { name: "Install from path" }).click();
    await page.getByLabel("Plugin path-demo").waitFor();
    assert.equal(app.callsOf("plugins_install").at(-1).payload.filePath, file);
    assert.equal(await page.getByLabel("Plugin path", { exact: true }).inputValue(), "");

    await dropOnTab(page, "Foo.TMPLUGIN", demo("dropped-demo"));
    await page.getByLabel("Plugin dropped-demo").waitFor();
    assert.equal(app.callsOf("plugins_install_from_buffer").length, 1, "the window's own drop did not install it again");

    await dropOnTab(page, "x.zip", Buffer.from("not a plugin"));
    await page.getByText("File must have .tmplugin extension").waitFor();
    assert.equal(app.callsOf("plugins_install_from_buffer").length, 1);
    await shot(page, "plugins");

    const card = page.getByLabel("Plugin path-demo");
    await card.getByRole("button", { name: "Enabled" }).click();
    await card.getByRole("button", { name: "Disabled" }).waitFor();
    assert.equal(app.callsOf("plugins_toggle").at(-1).payload.enabled, false);
    await card.getByRole("button", { name: "Uninstall" }).click();
    await card.waitFor({ state: "detached" });
    const listed = await page.evaluate(() => window.api.plugins.list());
    assert.deepEqual(listed.map((p) => p.manifest.id), ["dropped-demo"]);
  });
});

describe("AI and agent", () => {
  test("an OpenAI key is stored encrypted, the OpenRouter list and agent changes are stored at once and survive a reload", async (t) => {
    const app = await openWithProbe(t);
    const { page } = app;
    const key = "sk-test-e2e-0123456789abcdef";
    await openSettings(page, "AI");
    const field = page.getByLabel("OpenAI API key", { exact: true });
    await field.fill(key);
    assert.equal(await field.getAttribute("type"), "password");
    await page.getByRole("button", { name: "Show OpenAI API key" }).click();
    assert.equal(await field.getAttribute("type"), "text");
    await field.press("Enter");
    await page.getByText("Saved", { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => window.api.aiKeys.get("openai")), key);
    for (const name of await readdir(app.dataDir, { recursive: true })) {
      const text = await readFile(path.join(app.dataDir, name)).catch(() => Buffer.alloc(0));
      assert.ok(!text.includes(key), `${name} holds the key in clear`);
    }

    await page.getByLabel("Model ID").fill("  vendor/model-x ");
    await page.getByLabel("Friendly Name").fill("Model X");
    await page.getByRole("button", { name: "Add to Catalog" }).click();
    await page.getByLabel("Model Model X").waitFor();
    await shot(page, "ai");

    await settingsTab(page, "Agent").click();
    await page.getByLabel("Permission Mode").selectOption("accept_edits");
    assert.equal((await stored(page, AGENT_KEY)).agentRuntime.permissionMode, "accept_edits");
    await page.getByRole("button", { name: "Add rule" }).click();
    const rule = page.getByRole("group", { name: "Rule 1" });
    await rule.getByLabel("Rule action").selectOption("deny");
    await rule.getByLabel("Rule scope").selectOption("command_prefix");
    await rule.getByLabel("Rule value").fill("git push");
    assert.deepEqual(
      (await stored(page, AGENT_KEY)).agentRuntime.permissionRules.map(({ action, scope, value }) => ({ action, scope, value })),
      [{ action: "deny", scope: "command_prefix", value: "git push" }],
    );
    const timeout = page.getByRole("slider", { name: "Command Timeout" });
    await timeout.focus();
    await page.keyboard.press("ArrowRight");
    assert.equal((await stored(page, AGENT_KEY)).commandTimeoutSec, 130);

    // MCP: add, edit, disable, test (the substitute's error), remove; stored each time.
    const servers = async () => (await stored(page, AGENT_KEY)).mcpServers.map(({ name, url, enabled }) => ({ name, url, enabled }));
    await page.getByRole("button", { name: "Add MCP Server" }).click();
    await page.getByLabel("Server name").fill("tools");
    await page.getByLabel("Server URL").fill("http://127.0.0.1:9/mcp");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    assert.deepEqual(await servers(), [{ name: "tools", url: "http://127.0.0.1:9/mcp", enabled: true }]);
    const server = () => page.getByLabel(/^MCP server /);
    await server().getByRole("button", { name: "edit" }).click();
    await page.getByLabel("Server URL").fill("http://127.0.0.1:10/mcp");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    assert.deepEqual(await servers(), [{ name: "tools", url: "http://127.0.0.1:10/mcp", enabled: true }]);
    await page.getByRole("switch", { name: "Enable tools" }).click();
    assert.deepEqual(await servers(), [{ name: "tools", url: "http://127.0.0.1:10/mcp", enabled: false }]);
    await server().getByRole("button", { name: "test" }).click();
    const answer = await page.evaluate(() => window.api.util.mcpCall({ url: "x", method: "tools/list" }));
    await server().getByText(answer.error, { exact: true }).waitFor();
    await shot(page, "agent");
    await page.getByLabel("Global Instructions").fill("Be brief.");
    await server().getByRole("button", { name: "remove" }).click();
    assert.deepEqual(await servers(), []);
    await page.getByText("No MCP servers", { exact: true }).waitFor();

    await page.reload();
    await page.locator(".app-frame").waitFor();
    const after = await stored(page, AGENT_KEY);
    assert.equal(after.agentRuntime.permissionMode, "accept_edits");
    assert.equal(after.commandTimeoutSec, 130);
    assert.equal(after.customInstructions, "Be brief.");
    assert.equal(after.agentRuntime.permissionRules[0].value, "git push");
    await openSettings(page, "AI");
    await page.getByLabel("Model Model X").getByText("vendor/model-x").waitFor();
    assert.equal(await page.getByLabel("OpenAI API key", { exact: true }).inputValue(), key, "the tab reads the stored key");
    assert.deepEqual(app.pageErrors, []);
  });
});

describe("terminal tab on a live terminal", () => {
  let sshd;
  before(async () => {
    sshd = await startSshd();
  });
  after(() => sshd?.close());

  async function openRemote(t) {
    const home = await tempDir(t, "tesmoro-home-");
    const key = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
    const host = { id: "srv-1", name: "Loopback", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath: key };
    const app = await openWithProbe(t, { home, seedFiles: { [HOSTS_FILE]: JSON.stringify([host]) } });
    await app.page.getByRole("button", { name: "Connect to Loopback" }).click();
    await app.page.locator(".terminal-panel-host .xterm-rows").waitFor();
    await app.waitForCall("ssh_shell");
    return app;
  }

  const terminalStyle = (page) =>
    page.evaluate(() => {
      const rows = document.querySelector(".terminal-panel-host .xterm-rows");
      const viewport = document.querySelector(".terminal-panel-host .xterm-viewport");
      return { fontSize: getComputedStyle(rows).fontSize, background: getComputedStyle(viewport).backgroundColor };
    });

  test("themes, font size and user themes reach the live terminal; a refused write keeps the old value", async (t) => {
    const app = await openRemote(t);
    const { page } = app;
    await openSettings(page, "Terminal");
    const writes = [];
    await page.exposeFunction("__prefsWritten", (v) => writes.push(JSON.parse(v)));
    // Every write of the record, seen in front of whatever the page has put on its storage's setItem.
    await page.evaluate(() => {
      const set = localStorage.setItem.bind(localStorage);
      Object.defineProperty(localStorage, "setItem", {
        configurable: true,
        value: (k, v) => {
          set(k, v);
          if (k === "tesmoro.v2.terminalPrefs") window.__prefsWritten(v);
        },
      });
    });

    await page.getByRole("button", { name: "Dracula theme" }).click();
    await waitFor("the dracula background", async () => (await terminalStyle(page)).background === "rgb(40, 42, 54)");
    await waitFor("the write", () => writes.length === 1);
    assert.equal(writes.length, 1, "one write for the whole theme");
    assert.equal(writes[0].themeId, "dracula");
    assert.equal(writes[0].backgroundColor, "#282a36");
    assert.equal(writes[0].ansiNormal[1], "#ff5555");
    await shot(page, "terminal");

    const size = page.getByRole("slider", { name: "Size" });
    await size.focus();
    for (let i = 13; i < 16; i++) await page.keyboard.press("ArrowRight");
    await waitFor("font size 16", async () => (await terminalStyle(page)).fontSize === "16px");

    await page.getByLabel("New theme name").fill("  Mine ");
    await page.getByRole("button", { name: "Save Theme" }).click();
    await page.getByRole("button", { name: "Mine theme" }).waitFor();
    assert.equal((await stored(page, PREFS_KEY)).themeId, "dracula", "saving does not apply");
    await page.getByRole("button", { name: "Mine theme" }).click();
    await page.getByRole("button", { name: "Rename Mine" }).click();
    await page.getByLabel("New name for Mine").fill("Ours");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByRole("button", { name: "Ours theme" }).waitFor();
    await page.getByRole("button", { name: "Delete Ours" }).click();
    await page.getByRole("button", { name: "Ours theme" }).waitFor({ state: "detached" });
    const prefs = await stored(page, PREFS_KEY);
    assert.equal(prefs.themeId, "tesmoro");
    assert.equal(prefs.backgroundColor, "#090a0c");
    await waitFor("the default background", async () => (await terminalStyle(page)).background === "rgb(9, 10, 12)");

    // Storage filled to its quota, to the last character: a longer record cannot be written, and the slider
    // keeps its value. Pieces of falling size leave up to a short key's worth free, which the record's few more
    // digits would still fit in, so the largest piece is then grown by exactly what is left.
    await page.evaluate(() => {
      for (let size = 1 << 20; size >= 1; size >>= 1) {
        try {
          for (let i = 0; ; i++) localStorage.setItem(`fill-${size}-${i}`, "x".repeat(size));
        } catch {
          // full at this size; go on with smaller pieces
        }
      }
      const first = "fill-1048576-0";
      const base = localStorage.getItem(first);
      let fits = 0;
      for (let step = 1 << 12; step >= 1; step >>= 1) {
        try {
          localStorage.setItem(first, base + "x".repeat(fits + step));
          fits += step;
        } catch {
          // that much more does not fit
        }
      }
    });
    const lines = page.getByRole("slider", { name: "Lines" });
    await lines.focus();
    await page.keyboard.press("End");
    await page.getByText(/^Could not save terminal preferences: /).waitFor();
    assert.equal(await lines.inputValue(), "5000");
    assert.equal((await stored(page, PREFS_KEY)).scrollbackLines, 5000);
    assert.deepEqual(app.pageErrors, []);
  });
});
