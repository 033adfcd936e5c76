// Plugins running in the real interface: packages installed through the backend, their panels, sidebar
// widgets and the switchboard drawn in Chromium, listings of the SFTP panel reaching plugin handlers, and
// `api.ssh.exec` reaching the loopback sshd through a terminal pane and through an SFTP pane.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { useSshd } from "./support/sshd.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor } from "./support/app.mjs";
import { tmplugin } from "./support/tmplugin.mjs";

const sshd = useSshd();

const localhost = { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "e2e-user", authType: "local" };

// Installs a package the way the window's drop does: its bytes through the plugin store.
async function install(page, manifest, code) {
  const bytes = [...tmplugin(manifest, code)];
  const result = await page.evaluate(
    ({ bytes, name }) => window.__TESMORO_TEST__.pluginActions.installPluginFromData(new Uint8Array(bytes), name),
    { bytes, name: `${manifest.id}.tmplugin` },
  );
  assert.equal(result.success, true, JSON.stringify(result));
  return result;
}

const emit = (page, event, payload) =>
  page.evaluate(async ([e, p]) => (await window.__TESMORO_TEST__.pluginEvents()).pluginEvents.emit(e, p), [event, payload]);

// Opens a terminal on the host's tile and switches the pane to SFTP on the same connection.
async function sftpPane(page, hostName) {
  await page.getByRole("button", { name: `Connect to ${hostName}` }).click();
  await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
  await page.getByRole("button", { name: "SFTP", exact: true }).click();
  await page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
}

// Screenshots for a person to look at, only when asked for.
async function shot(page, name) {
  const dir = process.env.TESMORO_E2E_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

// A plugin with one panel of every part; each rescan shows it again with a new subtitle.
const PANEL_PLUGIN = `
module.exports = (api) => {
  let shows = 0;
  const show = () => {
    shows++;
    api.ui.showPanel({
      panelId: "watch:main", title: "Watch", subtitle: "shown " + shows, refreshable: true, icon: "shield",
      groups: [{ label: "Hosts", items: ["web", "db"] }],
      tiles: [
        { id: "cpu", label: "CPU", value: "42%", icon: "cpu", progress: 500, tone: "high" },
        { id: "mem", label: "Memory", value: "1 GB", icon: "rocket", copy: { label: "Copy memory", text: "1 GB" } },
        { id: "diff-hosts", label: "hosts", value: "2 differ", icon: "file", wide: true, modal: { type: "diff",
          titleLeft: "/etc/a/b/hosts", titleRight: "/srv/hosts",
          rows: [{ left: "10.0.0.1 a", kind: "only-left" }, { right: "10.0.0.2 b", kind: "only-right" },
                 { left: "127.0.0.1 lo", right: "127.0.0.1 lo", kind: "shared" }] } },
      ],
      items: [
        { id: "r1", title: "Open port 23", badge: { text: "high", tone: "high" }, progress: -5, dismissible: true, detail: "telnet" },
        { id: "r2", title: "Disk", subtitle: "root", progress: "abc" },
        { id: "r3", title: "Backup", progress: 73, copy: { label: "Copy path", text: "/srv" } },
      ],
    });
  };
  show();
  api.on("app:plugin-rescan", show);
};`;

const panel = (page) => page.locator('.plugin-panel[data-panel-ns="watch"]');

describe("plugin panels", () => {
  test("tiles, rows and the diff modal; Mark OK and a dragged place survive a restart", async (t) => {
    const app = await openApp(t, { context: { viewport: { width: 1280, height: 800 } } });
    const { page } = app;
    await install(page, { id: "watch", name: "Watch" }, PANEL_PLUGIN);
    await panel(page).waitFor();

    assert.equal(await panel(page).locator(".plugin-panel__subtitle").innerText(), "shown 1");
    assert.deepEqual(await panel(page).locator(".plugin-chip").allInnerTexts(), ["web", "db"]);
    assert.equal(await panel(page).locator(".plugin-tile").count(), 3);
    assert.equal(await panel(page).locator('[data-tile-id="cpu"] [role="progressbar"]').getAttribute("aria-valuenow"), "100");
    assert.equal(await panel(page).locator('[data-tile-id="mem"] .plugin-icon--dot').count(), 1, "unknown icon draws the dot");
    assert.deepEqual(await panel(page).locator(".plugin-row__percent").allInnerTexts(), ["0%", "73%"]);
    assert.equal(await panel(page).locator('[data-row-id="r2"] [role="progressbar"]').count(), 0, 'progress "abc" draws no bar');
    const box = await panel(page).boundingBox();
    assert.deepEqual([box.x, box.y, box.width], [1280 - 340, 20, 320]);

    await panel(page).getByRole("button", { name: "hosts 2 differ. Click to view diff" }).click();
    const diff = page.getByRole("dialog", { name: "Diff" });
    await diff.waitFor();
    assert.equal(await diff.locator(".plugin-diff__files").innerText(), "hosts vs hosts");
    assert.deepEqual(await diff.locator(".plugin-diff__path").allInnerTexts(), [".../b/hosts", ".../srv/hosts"]);
    assert.deepEqual(await diff.locator(".plugin-diff__unique").allInnerTexts(), ["1 unique", "1 unique"]);
    assert.deepEqual(await diff.locator(".plugin-diff__cell--left").allInnerTexts(), ["10.0.0.1 a"]);
    assert.deepEqual(await diff.locator(".plugin-diff__cell--right").allInnerTexts(), ["10.0.0.2 b"]);
    await diff.getByRole("button", { name: "1 shared (show)" }).click();
    await diff.locator(".plugin-diff__shared").first().waitFor();
    assert.equal(await diff.locator(".plugin-diff__shared").count(), 1);
    await shot(page, "plugin-diff");
    await page.keyboard.press("Escape");
    await diff.waitFor({ state: "detached" });

    await panel(page).getByRole("button", { name: "Refresh" }).click();
    await waitFor("the rescanned panel", async () => (await panel(page).locator(".plugin-panel__subtitle").innerText()) === "shown 2");

    await panel(page).locator('[data-row-id="r1"]').getByRole("button", { name: "Mark OK" }).click();
    await panel(page).locator('[data-row-id="r1"]').waitFor({ state: "detached" });
    const header = panel(page).locator(".plugin-panel__header");
    const h = await header.boundingBox();
    const grabDy = h.y + 10 - (await panel(page).boundingBox()).y;
    await page.mouse.move(h.x + 40, h.y + 10);
    await page.mouse.down();
    await page.mouse.move(300, 200, { steps: 4 });
    await page.mouse.move(-500, 210, { steps: 4 }); // past the left edge: held at the margin
    await page.mouse.up();
    const dragged = [12, 210 - grabDy];
    assert.deepEqual(await panel(page).boundingBox().then((b) => [b.x, b.y]), dragged);
    await shot(page, "plugin-panel");

    await page.reload();
    await panel(page).waitFor();
    assert.deepEqual(await panel(page).boundingBox().then((b) => [b.x, b.y]), dragged);
    assert.equal(await panel(page).locator('[data-row-id="r1"]').count(), 0, "Mark OK is remembered");
    assert.equal(await panel(page).locator('[data-row-id="r3"]').count(), 1);
  });

  test("Ctrl+Shift+L hides and shows; a closed panel stays away until the shortcut was pressed twice", async (t) => {
    const app = await openApp(t);
    const { page } = app;
    await install(page, { id: "watch", name: "Watch" }, PANEL_PLUGIN);
    await panel(page).waitFor();

    await page.keyboard.press("Control+Shift+L");
    await panel(page).waitFor({ state: "detached" });
    await emit(page, "app:plugin-rescan");
    await page.keyboard.press("Control+Shift+L");
    await panel(page).waitFor();
    // The rescan while hidden was dropped: the panel shows what it had before.
    assert.equal(await panel(page).locator(".plugin-panel__subtitle").innerText(), "shown 1");

    await panel(page).getByRole("button", { name: "Close" }).click();
    await panel(page).waitFor({ state: "detached" });
    await emit(page, "app:plugin-rescan");
    assert.equal(await panel(page).count(), 0);
    await page.keyboard.press("Control+Shift+L");
    await page.keyboard.press("Control+Shift+L");
    await emit(page, "app:plugin-rescan");
    await panel(page).waitFor();
    assert.equal(await panel(page).locator(".plugin-panel__subtitle").innerText(), "shown 4");
  });

  test("broken plugins and odd data: the rest still runs and draws", async (t) => {
    const consoleErrors = [];
    const app = await openApp(t, {
      storage: { "tesmoro.pluginActionPanel.positions": "{broken", "tesmoro.pluginActionPanel.dismissed": '{"x":1}' },
      onPage: (page) => page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text())),
    });
    const { page } = app;
    await install(page, { id: "syntax", name: "Syntax" }, "module.exports = (api) => {");
    await install(page, { id: "thrower", name: "Thrower" }, "throw new Error('top level');");
    await install(page, { id: "neither", name: "Neither" }, "window.__neitherRan = (window.__neitherRan || 0) + 1;");
    await install(
      page,
      { id: "odd", name: "Odd" },
      `module.exports = (api) => {
        const h = () => { window.__oddHeard = (window.__oddHeard || 0) + 1; };
        for (let i = 0; i < 1000; i++) api.on("app:plugin-rescan", h);
        const rows = [];
        for (let i = 0; i < 10000; i++) rows.push({ id: "r" + i, title: "Row " + i });
        api.ui.showPanel({ panelId: "odd", title: "Odd", groups: "none", tiles: [{ id: "t", label: "T", value: "v", icon: "nope", progress: "abc" }], items: rows });
        api.ui.showPanel({ panelId: "empty", title: "Empty", emptyText: "Nothing to show" });
        api.ui.registerSidebarWidget({ pluginId: "odd", title: "Notes", accentColor: "red", items: [{ id: "a", text: "one" }, { id: "b", text: "two" }, { id: "c", text: "three" }] });
      };`,
    );
    const odd = page.locator('.plugin-panel[data-panel-ns="odd"]');
    await odd.waitFor();
    assert.equal(await odd.locator(".plugin-row").count(), 10000);
    assert.equal(await odd.locator('[data-tile-id="t"] [role="progressbar"]').count(), 0);
    assert.equal(await page.locator('.plugin-panel[data-panel-ns="empty"] .plugin-panel__empty').innerText(), "Nothing to show");
    const widget = page.locator('.sidebar .plugin-widget[data-plugin-id="odd"]');
    assert.equal(await widget.locator(".plugin-widget__count").innerText(), "3");
    assert.match(await widget.getAttribute("style"), /rgba\(56, 217, 236, 0\.15\)/);
    assert.equal(await widget.locator(".plugin-widget__check").count(), 0);

    // Each install reloads every plugin: the neither-form plugin's top level ran on its own install and the next.
    assert.equal(await page.evaluate(() => window.__neitherRan), 2);
    await emit(page, "app:plugin-rescan");
    assert.equal(await page.evaluate(() => window.__oddHeard), 1);
    for (const id of ["syntax", "thrower"])
      assert.ok(consoleErrors.some((e) => e.startsWith(`[pluginRuntime] failed to execute plugin ${id}:`)), `${id} logged`);
    assert.deepEqual(app.pageErrors, []);
  });
});

const TODO_PLUGIN = `
module.exports = (api) => {
  let items = [{ id: "1", text: "first", done: false, meta: "today" }];
  let next = 2;
  const draw = () => api.ui.registerSidebarWidget({ pluginId: "todo", title: "To-do", icon: "checklist",
    accentColor: "#ff8800", inputPlaceholder: "Add a task", items });
  draw();
  api.on("sidebar:add", (e) => { if (e.pluginId !== "todo") return; items = [...items, { id: String(next++), text: e.text, done: false }]; draw(); });
  api.on("sidebar:check", (e) => { items = items.map((i) => i.id === e.itemId ? { ...i, done: e.done } : i); draw(); });
  api.on("sidebar:delete", (e) => { items = items.filter((i) => i.id !== e.itemId); draw(); });
};`;

describe("sidebar widgets", () => {
  test("add, check and delete go through the plugin", async (t) => {
    const app = await openApp(t);
    const { page } = app;
    await install(page, { id: "todo", name: "To-do" }, TODO_PLUGIN);
    await page.getByRole("button", { name: "Show sidebar" }).click();
    const widget = page.locator('.sidebar .plugin-widget[data-plugin-id="todo"]');
    await widget.waitFor();
    const count = widget.locator(".plugin-widget__count");
    assert.equal(await count.innerText(), "0/1");
    assert.match(await widget.getAttribute("style"), /rgba\(255, 136, 0, 0\.15\)/);

    const input = widget.getByPlaceholder("Add a task");
    await input.fill("   ");
    await input.press("Enter");
    await input.fill("  second  ");
    await input.press("Enter");
    await waitFor("the added item", async () => (await count.innerText()) === "0/2");
    assert.equal(await input.inputValue(), "");
    assert.deepEqual(await widget.locator(".plugin-widget__label").allInnerTexts(), ["first", "second"]);

    await widget.getByRole("checkbox", { name: "second" }).check();
    await waitFor("the checked item", async () => (await count.innerText()) === "1/2");
    assert.equal(await widget.locator('[data-item-id="2"].is-done').count(), 1);
    await shot(page, "plugin-widget");

    await widget.getByRole("button", { name: "Delete first" }).click();
    await waitFor("the deleted item", async () => (await count.innerText()) === "1/1");
    assert.deepEqual(await widget.locator(".plugin-widget__label").allInnerTexts(), ["second"]);
  });
});

describe("plugin switchboard", () => {
  test("Ctrl+P from a focused terminal opens it, keeps focus inside, and toggling hides and shows the panel", async (t) => {
    const app = await openApp(t, { seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await install(
      page,
      { id: "watch", name: "Watch", description: "Watches things" },
      `${PANEL_PLUGIN}\nconst setup = module.exports; module.exports = (api) => { setup(api); api.on("app:plugin-rescan", () => { window.__rescans = (window.__rescans || 0) + 1; }); };`,
    );
    await install(page, { id: "todo", name: "To-do" }, TODO_PLUGIN);
    await panel(page).waitFor();

    await page.getByRole("button", { name: "Connect to Localhost" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    await page.locator(".pane-chrome .xterm").click();
    const terminalInput = page.locator(".pane-chrome .xterm textarea");
    await waitFor("the terminal focused", () => terminalInput.evaluate((el) => el === document.activeElement));
    const inputsBefore = app.callsOf("ssh_input").length;

    await page.keyboard.press("Control+P");
    const board = page.getByRole("dialog", { name: "Plugin switchboard" });
    await board.waitFor();
    const focusInside = () => board.evaluate((el) => el.contains(document.activeElement));
    // The dialog takes the focus once it is on screen.
    await waitFor("the focus in the switchboard", focusInside);
    assert.equal(await board.locator(".plugin-switchboard__count").innerText(), "2/2 active");
    assert.deepEqual(await board.locator(".plugin-switchboard__name").allInnerTexts(), ["Watch", "To-do"]);
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
      assert.ok(await focusInside(), `focus inside after Tab ${i}`);
    }
    await shot(page, "plugin-switchboard");

    const rescansBefore = await page.evaluate(() => window.__rescans ?? 0);
    await board.getByRole("switch", { name: "Disable Watch" }).click();
    await board.getByRole("switch", { name: "Enable Watch" }).waitFor();
    await panel(page).waitFor({ state: "detached" });
    assert.equal(await board.locator(".plugin-switchboard__count").innerText(), "1/2 active");
    assert.equal(await page.evaluate(() => window.__rescans ?? 0), rescansBefore, "disabling emits no rescan");

    await board.getByRole("switch", { name: "Enable Watch" }).click();
    await board.getByRole("switch", { name: "Disable Watch" }).waitFor();
    await panel(page).waitFor();
    await waitFor("the rescan after enabling", async () => (await page.evaluate(() => window.__rescans ?? 0)) === rescansBefore + 1);

    await page.keyboard.press("Escape");
    await board.waitFor({ state: "detached" });
    await waitFor("focus back in the terminal", () => terminalInput.evaluate((el) => el === document.activeElement));
    // Neither Ctrl+P nor the keys inside the dialog reached the shell.
    assert.equal(app.callsOf("ssh_input").length, inputsBefore);
  });

  test("after 10 quick toggles a listing handler fires once per listing", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    await mkdir(path.join(home, "one"));
    await mkdir(path.join(home, "two"));
    const app = await openApp(t, { home, seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await install(
      page,
      { id: "lister", name: "Lister" },
      `module.exports = (api) => api.on("sftp:directory_listed", (e) => { (window.__listed ||= []).push(e.path); });`,
    );
    await sftpPane(page, "Localhost");
    await page.keyboard.press("Control+P");
    const board = page.getByRole("dialog", { name: "Plugin switchboard" });
    await board.waitFor();
    const sw = board.locator(".plugin-switch");
    // Ten flips without waiting for each reload; even, so it ends enabled.
    for (let i = 0; i < 10; i++) await sw.click({ noWaitAfter: true });
    await app.waitForCall("plugins_toggle", 10);
    // A refresh queued after them ends after every earlier reload.
    await page.evaluate(() => window.__TESMORO_TEST__.pluginActions.refreshPlugins());
    await page.keyboard.press("Escape");
    await page.evaluate(() => (window.__listed = []));
    for (const dir of ["one", "two"]) {
      const target = path.join(home, dir);
      await page.getByLabel("Remote path").fill(target);
      await page.getByLabel("Remote path").press("Enter");
      await waitFor(`the listing of ${dir}`, () => page.evaluate((p) => (window.__listed ?? []).includes(p), target));
    }
    assert.deepEqual(await page.evaluate(() => window.__listed), [path.join(home, "one"), path.join(home, "two")]);
  });

  test('a cd in a live terminal reaches a "terminal:directory_changed" handler with the pane\'s host and session', async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const target = path.join(home, "deeper");
    await mkdir(target);
    const app = await openApp(t, { home, seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await install(
      page,
      { id: "cwd", name: "Cwd" },
      `module.exports = (api) => api.on("terminal:directory_changed", (e) => { (window.__cwd ||= []).push(e); });`,
    );
    await page.getByRole("button", { name: "Connect to Localhost" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    await page.locator(".xterm").first().click();
    // The shell reports its folder the way a prompt hook does (OSC 7) after the cd.
    await page.keyboard.type(`cd '${target}' && printf '\\033]7;file://h%s\\007' "$PWD"`);
    await page.keyboard.press("Enter");
    await waitFor("the directory change", () => page.evaluate((p) => (window.__cwd ?? []).some((e) => e.path === p), target));
    const seen = (await page.evaluate(() => window.__cwd)).find((e) => e.path === target);
    assert.equal(seen.hostId, localhost.id);
    assert.equal(typeof seen.sessionId, "string");
    assert.ok(seen.sessionId.length > 0);
  });
});

describe("api.ssh.exec", () => {
  test('answers through a terminal pane and an SFTP-only pane, and "" without a backend call when nothing is connected', async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const box = await sshd.keyHost(home);
    const app = await openApp(t, { home, seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost, box]) }, env: { USER: "e2e-user" } });
    const { page } = app;
    await install(page, { id: "runner", name: "Runner" }, "module.exports = (api) => { window.__pluginApi = api; };");
    const exec = (hostId, command) => page.evaluate(([h, c]) => window.__pluginApi.ssh.exec(h, c), [hostId, command]);

    assert.equal(await exec("box", "echo hi"), "");
    assert.equal(app.callsOf("ssh_exec_tool").length + app.callsOf("plugins_exec_via_sftp").length, 0);

    await page.getByRole("button", { name: "Connect to Box" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    assert.equal(await exec("box", "echo hi"), "hi\n");
    assert.equal(await exec("box", "echo out; echo err >&2; exit 3"), "out\n");
    const [call] = app.callsOf("ssh_exec_tool");
    assert.equal(call.payload.args.command, "echo hi");
    assert.equal(call.payload.args.timeoutMs, 30000);

    // The same pane switched to SFTP: no terminal pane of the host is left, so the SFTP pane's session runs it.
    await page.getByRole("button", { name: "SFTP", exact: true }).click();
    await page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
    const sessionId = call.payload.args.sessionId;
    assert.equal(await exec("box", "echo hi"), "hi\n");
    const [viaSftp] = app.callsOf("plugins_exec_via_sftp");
    assert.deepEqual(viaSftp.payload.args, { sftpSessionId: sessionId, command: "echo hi", timeoutMs: 30000 });
    assert.equal(app.callsOf("ssh_exec_tool").length, 2);
  });
});
