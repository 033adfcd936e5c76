// Closing with unsaved editor text in Chromium over the relay, on Localhost editor panes over a temporary HOME:
// the pane's close button, the tab bar's close, Ctrl+W and a workspace tab's close ask first with the discard
// card (Cancel the default), Cancel keeps the text and the tab, Discard closes and writes nothing; closing with
// nothing unsaved, or an editor tab inside its pane, asks nothing.

import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { tempDir, waitFor } from "./support/app.mjs";
import { localhost, openWith } from "./support/editor.mjs";

const CARD = { name: "Discard unsaved changes?" };

const act = (page, fn, arg) =>
  page.evaluate(async ({ fn, arg }) => new Function("s", "arg", fn)((await window.__TESMORO_TEST__.store()).getState(), arg), { fn, arg });

const pane = (page, id) => page.locator(`.pane-chrome[data-pane-id="${id}"]`);
const editorOf = (page, id, file) => pane(page, id).locator(`.editor-panel__view[data-path="${file}"]`);
const shownText = async (page, id, file) => (await editorOf(page, id, file).locator(".view-lines").innerText()).replace(/\u00a0/g, " ");
const paneExists = (page, id) => act(page, "return !!s.panes[arg]", id);
const writes = (app) => app.callsOf("sftp_write_file").length + app.callsOf("sftp_write_file_base64").length;

// A new tab made a connected editor pane on Localhost with these files, the first one shown.
async function editorPane(page, files) {
  const id = await act(
    page,
    `const id = s.addTab();
     s.setPane(id, { kind: "editor", hostId: arg.hostId, editorPath: arg.files[0], editorTabs: arg.files, sessionId: null, status: "idle" });
     s.setFocusedPane(id);
     return id;`,
    { hostId: localhost.id, files },
  );
  await editorOf(page, id, files[0]).locator(".monaco-editor").waitFor();
  return id;
}

async function typeAtStart(page, id, file, text) {
  await editorOf(page, id, file).locator(".view-lines").click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.type(text);
}

async function files(t, texts) {
  const home = await tempDir(t, "tesmoro-home-");
  const paths = {};
  for (const [name, text] of Object.entries(texts)) {
    paths[name] = path.join(home, name);
    await writeFile(paths[name], text);
  }
  return { home, paths };
}

describe("closing with unsaved editor text", () => {
  test("the pane's close, the tab bar's close and Ctrl+W ask; Cancel keeps the text, Discard writes nothing", async (t) => {
    const { home, paths } = await files(t, { "a.txt": "alpha\n", "b.txt": "beta\n" });
    const { a, b } = { a: paths["a.txt"], b: paths["b.txt"] };
    const app = await openWith(t, [], home);
    const { page } = app;
    const id = await editorPane(page, [a, b]);
    await typeAtStart(page, id, a, "unsaved ");
    await waitFor("the edit shown", async () => (await shownText(page, id, a)).startsWith("unsaved alpha"));
    const card = page.getByRole("alertdialog", CARD);

    // Ctrl+W while typing: the card names the file, Cancel has the focus, Escape keeps everything and gives the
    // focus back to the editor, where typing goes on.
    await page.keyboard.press("Control+w");
    await card.waitFor();
    assert.equal(await card.locator(".ui-confirm__body").innerText(), "Changes to a.txt are not saved.");
    assert.deepEqual(await card.getByRole("button").allInnerTexts(), ["Cancel", "Discard"]);
    assert.match(await card.getByRole("button", { name: "Discard" }).getAttribute("class"), /ui-confirm__btn--danger/);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancel");
    await page.screenshot({ path: path.join(process.env.TESMORO_SHOTS ?? home, "unsaved-close-card.png") });
    await page.keyboard.press("Escape");
    await card.waitFor({ state: "detached" });
    assert.equal(await paneExists(page, id), true);
    await page.keyboard.type("still ");
    await waitFor("typing on", async () => (await shownText(page, id, a)).startsWith("unsaved still alpha"));

    // The pane's own close button, and Enter answers Cancel, the default.
    await pane(page, id).locator(".pane-chrome__close").click();
    await card.waitFor();
    await page.keyboard.press("Enter");
    await card.waitFor({ state: "detached" });
    assert.equal(await paneExists(page, id), true);

    // The tab bar's close, answered with the Cancel button.
    await page.locator(`[data-tab-pane-id="${id}"] .workspace-tab__close`).click();
    await card.waitFor();
    await card.getByRole("button", { name: "Cancel" }).click();
    await card.waitFor({ state: "detached" });
    assert.equal(await paneExists(page, id), true);
    assert.match(await shownText(page, id, a), /^unsaved still alpha/);

    // An editor tab closed inside the pane asks nothing, and its text is back when the file opens again.
    await pane(page, id).getByRole("button", { name: "Close a.txt" }).click();
    await waitFor("a.txt's tab gone", async () => (await act(page, "return s.panes[arg].editorTabs.join()", id)) === b);
    assert.equal(await card.count(), 0);
    await act(page, "s.openEditorTab({ hostId: arg.hostId, editorPath: arg.a })", { hostId: localhost.id, a });
    await editorOf(page, id, a).locator(".monaco-editor").waitFor();
    assert.match(await shownText(page, id, a), /^unsaved still alpha/);

    // Discard closes the pane; the file on disk is as it was.
    await pane(page, id).locator(".pane-chrome__close").click();
    await card.waitFor();
    await card.getByRole("button", { name: "Discard" }).click();
    await waitFor("the pane gone", async () => !(await paneExists(page, id)));
    assert.equal(await card.count(), 0);
    assert.equal(await readFile(a, "utf8"), "alpha\n");
    assert.equal(writes(app), 0);
    assert.deepEqual(app.pageErrors, []);
  });

  test("nothing unsaved asks nothing; a pane whose session another pane holds asks nothing; a workspace asks once", async (t) => {
    const { home, paths } = await files(t, { "a.txt": "alpha\n", "b.txt": "beta\n", "c.txt": "gamma\n" });
    const { a, b, c } = { a: paths["a.txt"], b: paths["b.txt"], c: paths["c.txt"] };
    const app = await openWith(t, [], home);
    const { page } = app;
    const card = page.getByRole("alertdialog", CARD);

    // Opened, read, never edited: the pane just closes.
    const clean = await editorPane(page, [a]);
    await pane(page, clean).locator(".pane-chrome__close").click();
    await waitFor("the clean pane gone", async () => !(await paneExists(page, clean)));
    assert.equal(await card.count(), 0);

    // c moves into a pane of its own on the same session, beside the first: one workspace of two panes.
    const first = await editorPane(page, [b, c]);
    await typeAtStart(page, first, b, "edited ");
    await act(page, "s.activateEditorTab(arg.id, arg.c)", { id: first, c });
    await editorOf(page, first, c).locator(".monaco-editor").waitFor();
    await typeAtStart(page, first, c, "edited ");
    const second = await act(page, "return s.splitEditorTabToTargetPane(arg.id, arg.c, arg.id, 'right')", { id: first, c });
    assert.ok(second, "c moved to a new pane");
    await editorOf(page, second, c).locator(".monaco-editor").waitFor();
    const workspace = page.locator(".workspace-tab--workspace");
    await workspace.waitFor();

    // The workspace tab's close: one card naming both files; Cancel keeps both panes.
    await workspace.locator(".workspace-tab__close").click();
    await card.waitFor();
    assert.equal(await card.locator(".ui-confirm__body").innerText(), "Changes to b.txt and c.txt are not saved.");
    await card.getByRole("button", { name: "Cancel" }).click();
    await card.waitFor({ state: "detached" });
    assert.deepEqual([await paneExists(page, first), await paneExists(page, second)], [true, true]);

    // The first pane alone loses nothing: its session lives on in the second, where b still holds the edit.
    await pane(page, first).locator(".pane-chrome__close").click();
    await waitFor("the first pane gone", async () => !(await paneExists(page, first)));
    assert.equal(await card.count(), 0);
    await act(page, "s.setFocusedPane(arg.id); s.openEditorTab({ hostId: arg.hostId, editorPath: arg.b })", { id: second, hostId: localhost.id, b });
    await editorOf(page, second, b).locator(".monaco-editor").waitFor();
    assert.match(await shownText(page, second, b), /^edited beta/);

    await pane(page, second).locator(".pane-chrome__close").click();
    await card.waitFor();
    assert.equal(await card.locator(".ui-confirm__body").innerText(), "Changes to b.txt and c.txt are not saved.");
    await card.getByRole("button", { name: "Discard" }).click();
    await waitFor("the second pane gone", async () => !(await paneExists(page, second)));
    assert.deepEqual([await readFile(b, "utf8"), await readFile(c, "utf8")], ["beta\n", "gamma\n"]);
    assert.equal(writes(app), 0);
    assert.deepEqual(app.pageErrors, []);
  });
});
