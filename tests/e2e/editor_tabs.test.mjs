// Editor tabs in Chromium over the relay: files opened from the file panel's "Edit" on the loopback sshd, the
// tab strip in the pane header (activate, close, reorder by a real pointer drag) and tabs dragged onto pane
// bodies and headers, which split the editor inside its pane or move the file into a new editor pane.

import assert from "node:assert/strict";
import { chmod, chown, mkdir, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { tempDir, waitFor } from "./support/app.mjs";
import { LOCALHOST_ID, localhost, openWith } from "./support/editor.mjs";

let sshd;
before(async () => {
  sshd = await startSshd();
});
after(async () => {
  await sshd?.close();
});



const store = (page, fn, arg) => page.evaluate(([src, a]) => new Function("s", "a", `return (${src})(s, a)`)(window.__TESMORO_TEST__.appStore.getState(), a), [fn.toString(), arg]);
const paneState = (page, id) => store(page, (s, a) => s.panes[a], id);
const pane = (page, id) => page.locator(`.pane-chrome[data-pane-id="${id}"]`);
const tabOf = (page, id, file) => pane(page, id).locator(`.pane-editor-tab[data-editor-tab-path="${file}"]`);
const tabNames = (page, id) => pane(page, id).locator(".pane-editor-tab__name").allInnerTexts();

// The lines an editor view of the pane shows for a file, top to bottom (Monaco keeps its line elements in no
// fixed order).
function editorLines(page, id, file) {
  return page.evaluate(([paneId, path]) => {
    const view = [...document.querySelectorAll(`.pane-chrome[data-pane-id="${paneId}"] .editor-panel__view`)].find((v) => v.dataset.path === path);
    if (!view) return null;
    return [...view.querySelectorAll(".view-line")]
      .sort((x, y) => parseFloat(x.style.top) - parseFloat(y.style.top))
      .map((line) => line.textContent.replace(/\u00a0/g, " "));
  }, [id, file]);
}

async function waitLines(page, id, file, expected) {
  try {
    await waitFor(`${path.basename(file)} showing ${JSON.stringify(expected)}`, async () => JSON.stringify(await editorLines(page, id, file)) === JSON.stringify(expected));
  } catch (error) {
    error.message += `; shown: ${JSON.stringify(await editorLines(page, id, file))}`;
    throw error;
  }
}

const writes = (app) => app.callsOf("sftp_write_file").length + app.callsOf("sftp_write_file_base64").length;
const view = (page, id, file) => pane(page, id).locator(`.editor-panel__view[data-path="${file}"]`);

// Types at the start of the file's editor in the pane: text that exists nowhere but in the editor.
async function typeAtStart(page, id, file, text) {
  await view(page, id, file).locator(".view-lines").click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.type(text);
}

async function center(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

async function at(locator, fx, fy) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width * fx, y: b.y + b.height * fy };
}

// A real drag: press, a small move that starts it, stepped moves to the point, release.
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 6, from.y + 6, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

// The panes on screen by position: "A|B" side by side, "A/B" stacked, else the names in reading order.
async function arrangement(page, names) {
  const boxes = await page.evaluate(() =>
    [...document.querySelectorAll(".workspace-layer.is-active .pane-chrome, .workspace-single-stack__pane.is-active .pane-chrome")]
      .filter((el) => el.getBoundingClientRect().width > 0 && el.checkVisibility({ visibilityProperty: true }))
      .map((el) => ({ id: el.dataset.paneId, ...el.getBoundingClientRect().toJSON() })),
  );
  const sorted = boxes.sort((a, b) => a.y - b.y || a.x - b.x);
  if (sorted.length === 2) {
    const [p, q] = sorted;
    return Math.abs(p.y - q.y) < 2 ? [p, q].sort((a, b) => a.x - b.x).map((b) => names[b.id] ?? "?").join("|") : `${names[p.id] ?? "?"}/${names[q.id] ?? "?"}`;
  }
  return sorted.sort((a, b) => a.x - b.x || a.y - b.y).map((b) => names[b.id] ?? "?").join(",");
}

describe("files opened from the file panel", () => {
  test("Edit opens an editor pane of the host that connects itself; its strip activates, closes and reorders", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const dir = await tempDir(t, "tesmoro-edit-srv-");
    await chmod(dir, 0o755);
    await mkdir(path.join(dir, "conf"));
    const files = { "conf/alpha.conf": "listen 80;\n", "beta.ts": "export const b = 1;\n", "gamma.md": "# g\n" };
    for (const [name, text] of Object.entries(files)) await writeFile(path.join(dir, name), text);
    if (sshd.passwordUser) {
      const { uid, gid } = await stat(sshd.passwordUser.home);
      for (const p of [dir, path.join(dir, "conf"), ...Object.keys(files).map((f) => path.join(dir, f))]) await chown(p, uid, gid);
    }
    const keyPath = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
    const box = { id: "box", name: "Box", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath: keyPath };
    const app = await openWith(t, [box], home);
    const { page } = app;

    await page.getByRole("button", { name: "Connect to Box" }).click();
    await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    await page.getByRole("button", { name: "SFTP", exact: true }).click();
    await page.locator(".sftp-panel").waitFor();
    const sftpPaneId = await store(page, (s) => s.focusedPaneId);
    const go = async (target) => {
      await page.getByLabel("Remote path").fill(target);
      await page.getByLabel("Remote path").press("Enter");
      await page.locator(".sftp-row__name", { hasText: /^beta\.ts$/ }).or(page.locator(".sftp-row__name", { hasText: /^alpha\.conf$/ })).first().waitFor();
    };
    const edit = async (folder, name) => {
      await page.locator(`[data-tab-pane-id="${sftpPaneId}"]`).click();
      await go(folder);
      await page.locator(".sftp-row", { has: page.locator(".sftp-row__name", { hasText: new RegExp(`^${name.replace(".", "\\.")}$`) }) }).click({ button: "right" });
      await page.getByRole("menu", { name: `Actions for ${name}` }).getByRole("menuitem", { name: "Edit", exact: true }).click();
    };

    const alpha = `${dir}/conf/alpha.conf`;
    const beta = `${dir}/beta.ts`;
    const gamma = `${dir}/gamma.md`;
    await edit(`${dir}/conf`, "alpha.conf");
    const editorId = await waitFor("the editor pane", () => store(page, (s) => (s.panes[s.focusedPaneId]?.kind === "editor" ? s.focusedPaneId : null)));
    // The new pane connects itself: a file session of its own on the same host.
    await pane(page, editorId).locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    const editor = await paneState(page, editorId);
    assert.equal(editor.hostId, "box");
    assert.notEqual(editor.sessionId, (await paneState(page, sftpPaneId)).sessionId);
    assert.ok(app.callsOf("sftp_connect").some((c) => c.payload.args.sessionId === editor.sessionId));
    assert.deepEqual(await tabNames(page, editorId), ["alpha.conf"]);
    await waitLines(page, editorId, `${dir}/conf/alpha.conf`, ["listen 80;", ""]);
    assert.equal(await page.locator(`[data-tab-pane-id="${editorId}"] .workspace-tab__label`).innerText(), "alpha.conf");
    assert.equal(await pane(page, editorId).getByRole("button", { name: "Close alpha.conf" }).count(), 0, "the only tab cannot be closed");
    assert.equal(await pane(page, editorId).locator(".editor-dir__last").innerText(), "conf");
    assert.equal(await pane(page, editorId).locator(".editor-dir__lead").innerText(), `${dir}/`);
    await pane(page, editorId).getByRole("button", { name: "Save", exact: true }).waitFor();

    // More files from the same host go to the same pane, once each; the title turns to "Editor".
    await edit(dir, "beta.ts");
    await edit(dir, "gamma.md");
    await edit(`${dir}/conf`, "alpha.conf");
    assert.equal(await store(page, (s) => s.focusedPaneId), editorId);
    assert.deepEqual(await tabNames(page, editorId), ["alpha.conf", "beta.ts", "gamma.md"]);
    assert.equal((await paneState(page, editorId)).editorPath, alpha);
    assert.equal(await page.locator(`[data-tab-pane-id="${editorId}"] .workspace-tab__label`).innerText(), "Editor");
    assert.equal(await store(page, (s) => s.tabOrder.filter((id) => s.panes[id]?.kind === "editor").length), 1);
    const active = () => pane(page, editorId).locator(".pane-editor-tab.is-active .pane-editor-tab__name").innerText();
    assert.equal(await active(), "alpha.conf");

    // A click activates; the strip reorders under a real drag, with the drop mark on the target's side.
    await tabOf(page, editorId, gamma).click();
    await waitFor("gamma active", async () => (await active()) === "gamma.md");
    await waitLines(page, editorId, gamma, ["# g", ""]);
    assert.equal(await pane(page, editorId).locator(".editor-dir").innerText(), dir);
    assert.equal(await pane(page, editorId).locator(".editor-dir__last").innerText(), path.basename(dir));
    const from = await center(tabOf(page, editorId, alpha));
    const to = await at(tabOf(page, editorId, gamma), 0.8, 0.5);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 6, from.y + 2, { steps: 3 });
    await page.mouse.move(to.x, to.y, { steps: 10 });
    await pane(page, editorId).locator(".pane-editor-tab--drop-after").waitFor();
    assert.equal(await pane(page, editorId).locator(".pane-editor-tab--drop-after .pane-editor-tab__name").innerText(), "gamma.md");
    await page.mouse.up();
    await waitFor("alpha moved last", async () => (await tabNames(page, editorId)).join() === "beta.ts,gamma.md,alpha.conf");
    assert.equal(await pane(page, editorId).locator(".pane-editor-tab--drop-after, .pane-editor-tab--drop-before").count(), 0);
    assert.equal(await store(page, (s) => s.draggingEditorTab), null);
    assert.equal(await store(page, (s) => s.tabOrder.length), 3, "the strip's drag moved no pane");

    // Closing the active tab activates the one before it; the last one left has no close control.
    await pane(page, editorId).getByRole("button", { name: "Close gamma.md" }).click();
    await waitFor("beta active", async () => (await active()) === "beta.ts");
    await pane(page, editorId).getByRole("button", { name: "Close alpha.conf" }).click();
    await waitFor("one tab", async () => (await tabNames(page, editorId)).join() === "beta.ts");
    assert.equal(await pane(page, editorId).locator(".pane-editor-tab__close").count(), 0);
    assert.equal(await page.locator(`[data-tab-pane-id="${editorId}"] .workspace-tab__label`).innerText(), "beta.ts");
    assert.deepEqual(app.pageErrors.map(String), []);
  });
});

describe("dragging editor tabs", () => {
  // An editor pane on Localhost with the given files open, connected, and its id.
  async function localEditor(page, files) {
    const id = await store(page, (s, a) => {
      let pid = null;
      for (const f of a) pid = s.openEditorTab({ hostId: "tesmoro-localhost", editorPath: f });
      return pid;
    }, files);
    await pane(page, id).locator(".pane-editor-tabs").waitFor();
    return id;
  }

  test("a tab dropped on its own body's edges splits the editor inside the pane, the active file first", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const files = ["a.ts", "b.ts", "c.ts"].map((f) => path.join(home, f));
    for (const f of files) await writeFile(f, `// ${path.basename(f)}\n`);
    const app = await openWith(t, [], home);
    const { page } = app;
    const [a, b, c] = files;
    const e = await localEditor(page, files);
    await tabOf(page, e, a).click();
    const body = pane(page, e).locator(".pane-chrome__body");
    await waitLines(page, e, a, ["// a.ts", ""]);
    await typeAtStart(page, e, a, "unsaved ");
    await waitLines(page, e, a, ["unsaved // a.ts", ""]);

    await drag(page, await center(tabOf(page, e, b)), await at(body, 0.9, 0.5));
    await waitFor("the split beside", async () => (await paneState(page, e)).editorSecondaryPath === b);
    assert.deepEqual(await store(page, (s, id) => [s.panes[id].editorPath, s.panes[id].editorSplitDirection], e), [a, "horizontal"]);
    assert.equal(await pane(page, e).locator(".pane-editor-tabs").count(), 0, "the header shows no strip over a split");
    assert.equal(await store(page, (s) => s.draggingEditorTab), null);
    assert.equal(await store(page, (s) => s.tabOrder.length), 2, "no pane was added");
    assert.equal(await page.locator(".pane-drop-overlay").count(), 0, "the drag ended");
    await waitLines(page, e, b, ["// b.ts", ""]);
    await waitLines(page, e, a, ["unsaved // a.ts", ""]);
    const [left, right] = [await view(page, e, a).boundingBox(), await view(page, e, b).boundingBox()];
    assert.ok(left.x + left.width <= right.x + 1 && Math.abs(left.y - right.y) < 2, "a on the left, b on the right");

    await pane(page, e).getByRole("button", { name: "Close split" }).click();
    await pane(page, e).locator(".pane-editor-tabs").waitFor();
    await drag(page, await center(tabOf(page, e, c)), await at(body, 0.5, 0.1));
    await waitFor("the split below", async () => (await paneState(page, e)).editorSecondaryPath === c);
    assert.deepEqual(await store(page, (s, id) => [s.panes[id].editorPath, s.panes[id].editorSplitDirection], e), [a, "vertical"]);
    await waitLines(page, e, c, ["// c.ts", ""]);
    await waitLines(page, e, a, ["unsaved // a.ts", ""]);
    const [top, bottom] = [await view(page, e, a).boundingBox(), await view(page, e, c).boundingBox()];
    assert.ok(top.y + top.height <= bottom.y + 1, "a on top of c");
    assert.equal(writes(app), 0, "nothing was saved");
    assert.deepEqual(app.pageErrors.map(String), []);
  });

  test("a tab dropped on another pane becomes a new editor pane there that survives switching workspaces; a fifth pane is refused", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const files = ["a.ts", "b.ts", "c.ts", "d.ts"].map((f) => path.join(home, f));
    for (const f of files) await writeFile(f, `// ${path.basename(f)}\n`);
    const app = await openWith(t, [], home);
    const { page } = app;
    const [a, b, c, d] = files;

    // A terminal T and the editor E side by side as a workspace.
    await page.getByRole("button", { name: "Open terminal" }).click();
    const term = await waitFor("the terminal", () => store(page, (s) => (s.panes[s.focusedPaneId]?.kind === "terminal" ? s.focusedPaneId : null)));
    await pane(page, term).locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    const e = await localEditor(page, files);
    await tabOf(page, e, a).click();
    await drag(page, await center(page.locator(`[data-tab-pane-id="${term}"]`)), await at(pane(page, e).locator(".pane-chrome__body"), 0.9, 0.5));
    const names = { [e]: "E", [term]: "T" };
    await waitFor("E|T", async () => (await arrangement(page, names)) === "E|T");
    const session = (await paneState(page, e)).sessionId;
    await tabOf(page, e, c).click();
    await waitLines(page, e, c, ["// c.ts", ""]);
    await typeAtStart(page, e, c, "moved ");
    await waitLines(page, e, c, ["moved // c.ts", ""]);
    await tabOf(page, e, a).click();

    // c onto the left of T's body: a new editor pane of c between them, on E's session.
    await drag(page, await center(tabOf(page, e, c)), await at(pane(page, term).locator(".pane-chrome__body"), 0.1, 0.5));
    const n1 = await waitFor("the new pane", () => store(page, (s, id) => (s.focusedPaneId !== id && s.panes[s.focusedPaneId]?.kind === "editor" ? s.focusedPaneId : null), e));
    names[n1] = "N1";
    await waitFor("E,N1,T", async () => (await arrangement(page, names)) === "E,N1,T");
    assert.deepEqual(await tabNames(page, e), ["a.ts", "b.ts", "d.ts"]);
    assert.deepEqual(await tabNames(page, n1), ["c.ts"]);
    const moved = await paneState(page, n1);
    assert.deepEqual([moved.sessionId, moved.status, moved.editorPath, moved.hostId], [session, "connected", c, LOCALHOST_ID]);
    assert.deepEqual(await store(page, (s, ids) => s.tabOrder.slice(s.tabOrder.indexOf(ids[0]), s.tabOrder.indexOf(ids[0]) + 2), [e, n1]), [e, n1]);
    assert.equal(app.callsOf("sftp_connect").length, 1, "the moved file shares its source's session");
    await waitLines(page, n1, c, ["moved // c.ts", ""]);

    // d onto T's header: a new pane on T's right.
    await drag(page, await center(tabOf(page, e, d)), await center(pane(page, term).locator(".pane-chrome__toolbar")));
    const n2 = await waitFor("the second new pane", () => store(page, (s, ids) => (!ids.includes(s.focusedPaneId) && s.panes[s.focusedPaneId]?.kind === "editor" ? s.focusedPaneId : null), [e, n1]));
    names[n2] = "N2";
    await waitFor("E,N1,T,N2", async () => (await arrangement(page, names)) === "E,N1,T,N2");

    // Away to the home tab and back through the workspace tab: all four panes are there.
    await page.locator(".workspace-tab--home").click();
    await waitFor("home on screen", async () => (await arrangement(page, names)) === "");
    await page.locator(".workspace-tab--workspace").click();
    await waitFor("the workspace again", async () => (await arrangement(page, names)) === "E,N1,T,N2");
    await waitLines(page, n1, c, ["moved // c.ts", ""]);
    await waitLines(page, n2, d, ["// d.ts", ""]);

    // A fifth pane: b onto N1's body does nothing, and E keeps b.
    await drag(page, await center(tabOf(page, e, b)), await at(pane(page, n1).locator(".pane-chrome__body"), 0.9, 0.5));
    await waitFor("the drag's end", async () => (await store(page, (s) => s.draggingEditorTab)) === null && (await page.locator(".pane-drop-overlay").count()) === 0);
    assert.deepEqual(await tabNames(page, e), ["a.ts", "b.ts"]);
    assert.equal(await store(page, (s) => s.tabOrder.length), 5);
    assert.equal(await arrangement(page, names), "E,N1,T,N2");
    assert.equal(writes(app), 0, "nothing was saved");
    assert.deepEqual(app.pageErrors.map(String), []);
  });
});
