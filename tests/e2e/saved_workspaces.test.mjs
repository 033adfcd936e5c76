// Saved workspaces in Chromium over the relay, on a local pty and the loopback sshd: saving a split with its
// working folder, reopening it after a reload, overwriting by a name that differs in case, replacing
// everything at the tab limit, and stored lists or storage that misbehave.

import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { useSshd } from "./support/sshd.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor } from "./support/app.mjs";

const KEY = "tesmoro.savedWorkspaces.v1";
const PROMPT = /[$#] ?$/;

const sshd = useSshd();

const localhost = { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "e2e-user", authType: "local" };

async function openWithBox(t, storage) {
  const home = await tempDir(t, "tesmoro-home-");
  const box = await sshd.keyHost(home);
  return openApp(t, {
    home,
    seedFiles: { [HOSTS_FILE]: JSON.stringify([localhost, box]) },
    env: { USER: "e2e-user" },
    storage,
    context: { viewport: { width: 1280, height: 800 } },
  });
}

const pane = (page, id) => page.locator(`.pane-chrome[data-pane-id="${id}"]`);
const tabIds = (page) => page.locator("[data-tab-pane-id]").evaluateAll((els) => els.map((e) => e.dataset.tabPaneId));
const stored = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "null"), KEY);
const toast = (page, text) => page.locator(".ui-toast__message", { hasText: text });
const rows = (page, id) =>
  pane(page, id)
    .locator(".xterm-rows > div")
    .evaluateAll((els) => els.map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()));
const waitRow = (page, id, what, match) => waitFor(what, async () => (await rows(page, id)).find((r) => match.test(r)));

async function run(page, id, line, match) {
  await pane(page, id).locator(".xterm-screen").click();
  await waitRow(page, id, "a prompt", PROMPT);
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
  return waitRow(page, id, `output of ${line}`, match);
}

async function center(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

async function dropTabOnRight(page, dragged, target) {
  const from = await center(page.locator(`[data-tab-pane-id="${dragged}"]`));
  const b = await pane(page, target).locator(".pane-chrome__body").boundingBox();
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 6, from.y + 6, { steps: 3 });
  await page.mouse.move(b.x + b.width * 0.9, b.y + b.height / 2, { steps: 12 });
  await page.mouse.up();
}

async function saveFromTab(page, tab, entry, name) {
  await tab.click({ button: "right" });
  await page.getByRole("menuitem", { name: entry }).click();
  const dialog = page.getByRole("dialog", { name: "Save workspace as…" });
  await dialog.getByPlaceholder("Name").fill(name);
  await dialog.getByRole("button", { name: "Save" }).click();
  return dialog;
}

const workspaceTab = (page) => page.locator("[data-workspace-id]");
const paneIds = (page) => page.locator(".pane-chrome").evaluateAll((els) => els.map((e) => e.dataset.paneId));

const terminalSlot = (hostId, extra = {}) => ({ hostId, kind: "terminal", ...extra });
const oneLeaf = { type: "leaf", slot: 0 };
const savedItem = (id, name, tabPanes, workspaceLayout = oneLeaf) => ({
  id,
  name,
  savedAt: "2026-01-01T00:00:00.000Z",
  snapshot: { version: 1, tabPanes, workspaceLayout },
});

describe("saved workspaces", () => {
  test("a local + remote split is saved with its folder, reopened after a reload, and overwritten by \"Dev\"", async (t) => {
    const app = await openWithBox(t);
    const { page } = app;
    await page.getByRole("button", { name: "Open terminal" }).click();
    await app.waitForCall("ssh_shell", 1);
    await page.locator(".workspace-tab--home").click();
    await page.getByRole("button", { name: "Connect to Box" }).click();
    await app.waitForCall("ssh_shell", 2);
    const [local, remote] = (await tabIds(page)).slice(1);
    await page.locator(`[data-tab-pane-id="${local}"]`).click();
    await dropTabOnRight(page, remote, local);
    await workspaceTab(page).waitFor();

    // The test user's /bin/sh reports no folder by itself; print the report a desktop shell prints.
    await run(page, remote, "cd /tmp && printf '\\033]7;file://box/tmp\\007' && pwd", /^\/tmp$/);
    const remoteSession = app.callsOf("ssh_connect").find((c) => c.payload.args.port === sshd.port)
      .payload.args.sessionId;
    await waitFor("the folder tracked", () =>
      app.callsOf("ssh_get_cwd").some((c) => c.payload.sessionId === remoteSession && app.replyTo(c)?.ok === "/tmp"),
    );

    await saveFromTab(page, workspaceTab(page), "Save all tabs as workspace…", "dev");
    await toast(page, 'Saved workspace "dev".').waitFor();
    const [item] = await stored(page);
    assert.equal(item.name, "dev");
    assert.match(item.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(item.snapshot.version, 1);
    assert.deepEqual(
      item.snapshot.tabPanes.map((p) => [p.hostId, p.kind, p.workspacePath]),
      [["tesmoro-localhost", "terminal", item.snapshot.tabPanes[0].workspacePath], ["box", "terminal", "/tmp"]],
    );
    assert.deepEqual(item.snapshot.workspaceLayout, { type: "horizontal", left: { type: "leaf", slot: 0 }, right: { type: "leaf", slot: 1 } });
    assert.ok(!JSON.stringify(item).includes("sessionId"));

    await page.reload();
    const tile = page.getByRole("button", { name: "Open workspace dev" });
    await tile.waitFor();
    assert.equal(await page.locator(".os-workspace-icon .os-host-icon__address").innerText(), "2 panes");
    const connectsBefore = app.callsOf("ssh_connect").length;
    await tile.click();
    await toast(page, 'Loaded "dev".').waitFor();
    assert.equal(await workspaceTab(page).innerText().then((s) => s.includes("dev")), true);
    await waitFor("two restored panes", async () => (await paneIds(page)).length === 2);
    const [newLocal, newRemote] = await paneIds(page);
    // Only the focused pane connects at once; the other waits for its focus.
    await app.waitForCall("ssh_connect", connectsBefore + 1);
    assert.equal(app.callsOf("ssh_connect").length, connectsBefore + 1);
    await waitRow(page, newLocal, "the local prompt", PROMPT);
    await pane(page, newRemote).locator(".pane-chrome__body").click();
    await app.waitForCall("ssh_connect", connectsBefore + 2);
    await run(page, newRemote, "pwd", /^\/tmp$/);

    const dialog = await saveFromTab(page, workspaceTab(page), "Save all tabs as workspace…", "Dev");
    const card = page.getByRole("alertdialog", { name: 'Overwrite existing "Dev"?' });
    await card.getByRole("button", { name: "Overwrite" }).click();
    await toast(page, 'Updated workspace "Dev".').waitFor();
    await dialog.waitFor({ state: "detached" });
    const after = await stored(page);
    assert.equal(after.length, 1);
    assert.equal(after[0].id, item.id);
    assert.equal(after[0].name, "dev");
    assert.deepEqual(app.pageErrors, []);
  });

  test("at the tab limit loading asks to replace, naming the sessions; Replace ends them and restores", async (t) => {
    const app = await openWithBox(t, { [KEY]: JSON.stringify([savedItem("solo-id", "solo", [terminalSlot("tesmoro-localhost"), terminalSlot("tesmoro-localhost")], { type: "vertical", top: { type: "leaf", slot: 0 }, bottom: { type: "leaf", slot: 1 } })]) });
    const { page } = app;
    for (let i = 0; i < 8; i++) {
      await page.locator(".workspace-tab--home").click();
      await page.getByRole("button", { name: i < 2 ? "Connect to Box" : "Open terminal" }).click();
      await app.waitForCall("ssh_shell", i + 1);
    }
    await waitFor("eight connected panes", async () => (await page.locator('.pane-chrome__toolbar[data-connected="true"]').count()) === 8);
    await page.locator(".workspace-tab--home").click();
    const from = sshd.logSize();
    await page.getByRole("button", { name: "Open workspace solo" }).click();
    const card = page.getByRole("alertdialog", { name: "Replace current layout?" });
    assert.equal(await card.locator(".ui-confirm__body").innerText(), "Maximum sessions reached (10). 8 active sessions will be closed.");
    await card.getByRole("button", { name: "Replace" }).click();
    await toast(page, 'Restored "solo".').waitFor();
    await sshd.waitLog("Received disconnect from", from);
    await waitFor("both Box sessions ended", () => sshd.logSince(from).split("Received disconnect from").length - 1 >= 2);
    assert.ok(app.callsOf("ssh_disconnect").length >= 8);
    assert.deepEqual(await tabIds(page), ["tesmoro-home"]);
    await waitFor("the two restored panes", async () => (await paneIds(page)).length === 2);
    assert.equal(await workspaceTab(page).innerText().then((s) => s.includes("Workspace")), true);
    assert.ok((await stored(page))[0].lastUsedAt);
  });

  test("bad stored items and a refusing storage: skipped, reported, never a success", async (t) => {
    const five = Array.from({ length: 5 }, () => terminalSlot("tesmoro-localhost"));
    const app = await openWithBox(t, {
      [KEY]: JSON.stringify([
        savedItem("ok-id", "ok", [terminalSlot("tesmoro-localhost", { workspacePath: "/tmp\u001b[2J" })]),
        { id: "bad-id", name: "bad", snapshot: { version: 2 } },
        savedItem("big-id", "big", five),
      ]),
    });
    const { page } = app;
    await page.getByRole("button", { name: "Open workspace ok" }).waitFor();
    await page.getByRole("button", { name: "Open workspace big" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Open workspace bad" }).count(), 0);

    await page.getByRole("button", { name: "Open workspace big" }).click();
    await toast(page, 'Cannot open "big": Workspace snapshot has too many panes.').waitFor();
    assert.equal(await page.getByRole("alertdialog").count(), 0);

    // A stored folder holding control characters is never typed: the shell starts where it always does.
    await page.getByRole("button", { name: "Open workspace ok" }).click();
    await toast(page, 'Loaded "ok".').waitFor();
    await app.waitForCall("ssh_shell", 1);
    const [restored] = await paneIds(page);
    await run(page, restored, "echo marker-$((6*7))", /^marker-42$/);
    const typed = app.callsOf("ssh_input").map((c) => c.payload.args?.data ?? "").join("");
    assert.ok(!typed.includes("cd "), `typed: ${JSON.stringify(typed)}`);

    await saveFromTab(page, workspaceTab(page), "Save all tabs as workspace…", "fresh");
    await toast(page, 'Saved workspace "fresh".').waitFor();
    const list = await stored(page);
    assert.deepEqual(list.map((i) => i.id).filter((id) => id !== "ok-id" && id !== "big-id").length, 1);
    assert.ok(!list.some((i) => i.id === "bad-id"));

    const before = await page.evaluate((key) => localStorage.getItem(key), KEY);
    await page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      };
    });
    const dialog = await saveFromTab(page, workspaceTab(page), "Save all tabs as workspace…", "other");
    await toast(page, "Could not store the saved workspaces").waitFor();
    assert.equal(await toast(page, 'Saved workspace "other".').count(), 0);
    assert.equal(await dialog.count(), 1, "the dialog keeps the name");
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), before);
  });
});
