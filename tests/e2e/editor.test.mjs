// The code editor on real sessions: an editor pane on Localhost over a temporary HOME and panes on loopback
// sshd servers. The exact text of what was read, saving by the window event and by Ctrl+S (and not by a
// Ctrl+S meant for a shell), files that must never be written back, the TypeScript worker's problems, the
// grammar colouring, and the bad inputs a disk or a server can hand the editor.

import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { chown, mkdir, readFile, rm, stat, truncate, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { tempDir, waitFor } from "./support/app.mjs";
import { localhost, openWith as openEditorWindow } from "./support/editor.mjs";

const openWith = (t, hosts, home) => openEditorWindow(t, hosts, home, { width: 1200 });

const TOO_LARGE = "File is too large to open here (25 MB, limit 25 MB). Download it instead.";
const NOT_UTF8 = "This file is not valid UTF-8 text. It is open read-only and cannot be saved.";


// A new tab made an editor pane on the host with these files, focused so it connects itself.
async function editorPane(page, hostId, paths) {
  const paneId = await page.evaluate(
    async ({ hostId, paths }) => {
      const s = (await window.__TESMORO_TEST__.store()).getState();
      const id = s.addTab();
      s.setPane(id, { kind: "editor", hostId, editorPath: paths[0], editorTabs: paths, sessionId: null, status: "idle" });
      s.setFocusedPane(id);
      return id;
    },
    { hostId, paths },
  );
  await page.locator(`.pane-chrome[data-pane-id="${paneId}"] .pane-chrome__toolbar[data-connected="true"]`).waitFor();
  return paneId;
}

const paneState = (page, paneId) =>
  page.evaluate(async (id) => (await window.__TESMORO_TEST__.store()).getState().panes[id], paneId);

// Shows one of the pane's files, as activating its tab does.
async function show(page, paneId, file) {
  await page.evaluate(
    async ({ id, file }) => (await window.__TESMORO_TEST__.store()).getState().setPane(id, { editorPath: file }),
    { id: paneId, file },
  );
  await editorOf(page, paneId, file).locator(".monaco-editor").waitFor();
}

const editorOf = (page, paneId, file) =>
  page.locator(`.pane-chrome[data-pane-id="${paneId}"] .editor-panel__view[data-path="${file}"]`);

// The editor's rendered lines, spaces as typed.
const shownText = async (page, paneId, file) =>
  (await editorOf(page, paneId, file).locator(".view-lines").innerText()).replace(/\u00a0/g, " ");

// The document's text as the editor holds it.
async function documentText(page, paneId, file) {
  return page.evaluate(
    async ({ id, file }) => {
      const s = (await window.__TESMORO_TEST__.store()).getState();
      const docs = await window.__TESMORO_TEST__.editorDocuments();
      return docs.documentBuffer(s.panes[id].sessionId, file)?.getValue() ?? null;
    },
    { id: paneId, file },
  );
}

async function documentView(page, paneId, file) {
  return page.evaluate(
    async ({ id, file }) => {
      const s = (await window.__TESMORO_TEST__.store()).getState();
      return (await window.__TESMORO_TEST__.editorDocuments()).documentView(s.panes[id].sessionId, file);
    },
    { id: paneId, file },
  );
}

// Clicks into the editor at the start of a line (1-based) and types there.
async function typeAtLineStart(page, paneId, file, line, text) {
  const editor = editorOf(page, paneId, file);
  await editor.locator(".view-lines").click();
  await page.keyboard.press("Control+Home");
  for (let i = 1; i < line; i++) await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Home");
  await page.keyboard.type(text);
}

const saveEvent = (page, paneId) => page.evaluate((id) => window.dispatchEvent(new Event(`tesmoro:editor-save:${id}`)), paneId);

async function writesSettled(app, count) {
  const calls = await app.waitForCall("sftp_write_file", count);
  await waitFor("the write replies", () => calls.every((c) => app.replyTo(c)));
  return calls;
}

describe("the editor on Localhost", () => {
  test("shows the exact text; the header's Save, the save event and Ctrl+S write it; endings and the byte order mark survive an edit", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const work = path.join(home, "work");
    await mkdir(work);
    const notes = path.join(work, "notes.txt");
    const crlf = path.join(work, "crlf.conf");
    const original = "line one\n\ttabbed  two\nünï €\n";
    await writeFile(notes, original);
    const crlfBytes = Buffer.from("\uFEFFalpha=1\r\nbeta=2\nGamma=3\r\n", "utf8");
    await writeFile(crlf, crlfBytes);
    const app = await openWith(t, [], home);
    const { page } = app;
    const paneId = await editorPane(page, localhost.id, [notes, crlf]);
    await editorOf(page, paneId, notes).locator(".monaco-editor").waitFor();

    assert.equal(await documentText(page, paneId, notes), original);
    assert.match(await shownText(page, paneId, notes), /^line one\n\s+tabbed  two\nünï €/);
    assert.equal((await paneState(page, paneId)).errorMsg, undefined);

    // Clean documents are not written.
    await saveEvent(page, paneId);
    await page.keyboard.press("Control+s");
    await typeAtLineStart(page, paneId, notes, 1, "A ");
    assert.equal((await documentView(page, paneId, notes)).dirty, true);
    await page.keyboard.press("Control+s");
    await writesSettled(app, 1);
    assert.equal(await readFile(notes, "utf8"), `A ${original}`);
    assert.equal(app.callsOf("sftp_write_file").length, 1);
    assert.equal((await documentView(page, paneId, notes)).dirty, false);

    await show(page, paneId, crlf);
    await typeAtLineStart(page, paneId, crlf, 2, "#");
    await page.locator(`.pane-chrome[data-pane-id="${paneId}"] .editor-panel__save-btn`).click();
    await writesSettled(app, 2);
    const expected = Buffer.from("\uFEFFalpha=1\r\n#beta=2\nGamma=3\r\n", "utf8");
    assert.deepEqual(await readFile(crlf), expected);

    // The file goes between open and save: the save writes it anew.
    await rm(notes);
    await show(page, paneId, notes);
    await typeAtLineStart(page, paneId, notes, 2, "B");
    await saveEvent(page, paneId);
    await writesSettled(app, 3);
    assert.equal(await readFile(notes, "utf8"), `A line one\n\tBtabbed  two\nünï €\n`);
  });

  test("a too-large, a Latin-1 and a binary file are never written; empty and one-line minified files edit", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const work = path.join(home, "work");
    await mkdir(work);
    const big = path.join(work, "big.log");
    await writeFile(big, "");
    await truncate(big, 26_214_401);
    const latin1 = path.join(work, "latin1.txt");
    const latin1Bytes = Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]);
    await writeFile(latin1, latin1Bytes);
    const binary = path.join(work, "blob.bin");
    const binaryBytes = Buffer.concat([Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0, 0, 0xff, 0xfe]), randomBytes(512)]);
    await writeFile(binary, binaryBytes);
    const empty = path.join(work, "empty.txt");
    await writeFile(empty, "");
    const minified = path.join(work, "app.min.js");
    const minifiedText = `var a=${"1+".repeat(2_500_000)}1;`;
    await writeFile(minified, minifiedText);

    const app = await openWith(t, [], home);
    const { page } = app;
    const paneId = await editorPane(page, localhost.id, [big, latin1, binary, empty, minified]);
    const banner = page.locator(`.pane-chrome[data-pane-id="${paneId}"] .pane-chrome__banner--error`);
    await banner.waitFor();
    assert.equal(await banner.innerText(), TOO_LARGE);
    await editorOf(page, paneId, big).locator(".monaco-editor").waitFor();
    assert.equal(await documentText(page, paneId, big), "");
    await typeAtLineStart(page, paneId, big, 1, "x");
    await page.keyboard.press("Control+s");
    await saveEvent(page, paneId);

    for (const file of [latin1, binary]) {
      await show(page, paneId, file);
      const notice = page.locator(`.pane-chrome[data-pane-id="${paneId}"] .editor-panel__notice`);
      await notice.waitFor();
      assert.equal(await notice.innerText(), NOT_UTF8);
      await typeAtLineStart(page, paneId, file, 1, "x");
      await page.keyboard.press("Control+s");
      await saveEvent(page, paneId);
    }
    // the good read of the next file clears the banner
    await show(page, paneId, empty);
    await waitFor("the banner to go", async () => (await banner.count()) === 0);
    assert.equal(await documentText(page, paneId, empty), "");
    await typeAtLineStart(page, paneId, empty, 1, "first");
    await page.keyboard.press("Control+s");
    await writesSettled(app, 1);
    assert.equal(await readFile(empty, "utf8"), "first");
    assert.equal(app.callsOf("sftp_write_file").length, 1, "only the empty file was written");
    assert.equal((await stat(big)).size, 26_214_401);
    assert.deepEqual(await readFile(latin1), latin1Bytes);
    assert.deepEqual(await readFile(binary), binaryBytes);

    await show(page, paneId, minified);
    assert.equal((await documentText(page, paneId, minified)).length, minifiedText.length);
    await typeAtLineStart(page, paneId, minified, 1, "//");
    await saveEvent(page, paneId);
    await writesSettled(app, 2);
    assert.equal(await readFile(minified, "utf8"), `//${minifiedText}`);
  });

  test("TypeScript: the worker's problems (at most 8) and grammar colours", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const one = path.join(home, "one.ts");
    await writeFile(one, "const x: number = 'a';\n");
    const many = path.join(home, "many.ts");
    await writeFile(many, Array.from({ length: 12 }, (_, i) => `const v${i}: number = 'a';`).join("\n"));
    const app = await openWith(t, [], home);
    const { page } = app;
    const paneId = await editorPane(page, localhost.id, [one, many]);
    const strip = page.locator(`.pane-chrome[data-pane-id="${paneId}"] .editor-problems`);
    const items = strip.locator(".editor-problems__item");
    await items.first().waitFor({ timeout: 60_000 });
    assert.deepEqual(await items.locator(".editor-problems__where").allInnerTexts(), ["error · L1:7"]);
    assert.match(await items.first().locator(".editor-problems__message").innerText(), /not assignable to type 'number'/);

    // Coloured by the grammar: the line's spans carry several theme colours.
    const colours = await waitFor("grammar colours", async () => {
      const found = await editorOf(page, paneId, one).evaluate((el) => {
        const line = el.querySelector(".view-line");
        return [...new Set([...(line?.querySelectorAll("span > span") ?? [])].map((s) => getComputedStyle(s).color))];
      });
      return found.length >= 4 && found;
    });
    assert.ok(colours.length >= 4, `colours: ${colours}`);

    await show(page, paneId, many);
    await waitFor("eight problems", async () => (await items.count()) === 8, 60_000);
    assert.equal(await strip.locator(".editor-problems__pill--error").innerText(), "8");
    await items.nth(2).click();
    await waitFor("the cursor on line 3", async () =>
      (await editorOf(page, paneId, many).locator(".current-line").count()) > 0,
    );
  });

  test("unsaved text survives an in-pane split, a move to a new pane and a workspace switch", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const a = path.join(home, "a.txt");
    const b = path.join(home, "b.txt");
    await writeFile(a, "alpha\n");
    await writeFile(b, "beta\n");
    const app = await openWith(t, [], home);
    const { page } = app;
    const paneId = await editorPane(page, localhost.id, [a, b]);
    await editorOf(page, paneId, a).locator(".monaco-editor").waitFor();
    await typeAtLineStart(page, paneId, a, 1, "unsaved ");
    const act = (fn, arg) =>
      page.evaluate(async ({ fn, arg }) => new Function("s", "arg", fn)((await window.__TESMORO_TEST__.store()).getState(), arg), { fn, arg });

    await act("s.splitEditorViewInPane(arg.id, arg.b, 'right')", { id: paneId, b });
    await editorOf(page, paneId, b).locator(".monaco-editor").waitFor();
    assert.match(await shownText(page, paneId, a), /^unsaved alpha/);
    await act("s.closeEditorSplitInPane(arg)", paneId);

    const moved = await act("return s.splitEditorTabToTargetPane(arg.id, arg.a, arg.id, 'right')", { id: paneId, a });
    assert.ok(moved, "the tab moved to a new pane");
    await editorOf(page, moved, a).locator(".monaco-editor").waitFor();
    assert.equal(await documentText(page, moved, a), "unsaved alpha\n");
    assert.equal((await documentView(page, moved, a)).dirty, true);

    // Away to a tab of its own and back to the split workspace.
    const other = await act("const id = s.addTab(); s.setFocusedPane(id); return id;");
    assert.ok(other);
    await act("s.setFocusedPane(arg)", moved);
    await editorOf(page, moved, a).locator(".monaco-editor").waitFor();
    assert.match(await shownText(page, moved, a), /^unsaved alpha/);
    await saveEvent(page, moved);
    await writesSettled(app, 1);
    assert.equal(await readFile(a, "utf8"), "unsaved alpha\n");
  });

  test("Ctrl+S typed in a terminal writes nothing and reaches the shell", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const file = path.join(home, "dirty.txt");
    await writeFile(file, "unchanged\n");
    const app = await openWith(t, [], home);
    const { page } = app;
    const paneId = await editorPane(page, localhost.id, [file]);
    await editorOf(page, paneId, file).locator(".monaco-editor").waitFor();
    await typeAtLineStart(page, paneId, file, 1, "dirty ");

    await page.evaluate(async () => {
      const s = (await window.__TESMORO_TEST__.store()).getState();
      const id = s.addTab();
      s.setPane(id, { kind: "terminal", hostId: "tesmoro-localhost", sessionId: null, status: "idle" });
      s.setFocusedPane(id);
    });
    const screen = page.locator(".terminal-panel-host .xterm-rows");
    await screen.waitFor();
    await waitFor("a prompt", async () => /[$#]\s*$/m.test(await screen.innerText()));
    await page.locator(".terminal-panel-host .xterm-helper-textarea").focus();
    // Flow control off first, or the tty itself would take Ctrl+S as a stop.
    await page.keyboard.type("stty -ixon; echo armed-$((2+3))\n");
    await waitFor("flow control off", async () => /^armed-5$/m.test(await screen.innerText()));
    await page.keyboard.type("cat -v\n");
    await page.keyboard.press("Control+s");
    await page.keyboard.type("\n");
    await waitFor("the shell's ^S", async () => (await screen.innerText()).includes("^S"));
    assert.equal(app.callsOf("sftp_write_file").length, 0);
    assert.equal(await readFile(file, "utf8"), "unchanged\n");
    assert.equal((await documentView(page, paneId, file)).dirty, true);
  });
});

describe("the editor on two servers", () => {
  let first;
  let second;
  before(async () => {
    [first, second] = await Promise.all([startSshd(), startSshd()]);
  });
  after(async () => {
    await Promise.all([first?.close(), second?.close()]);
  });

  // Each server's own user has its own home, where a relative path lands.
  test("one path on two hosts keeps two texts, each saved to its own host", { skip: process.getuid?.() !== 0 && "needs a login user per server" }, async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const hosts = [];
    for (const [n, server] of [[1, first], [2, second]]) {
      const keyPath = await server.makeUserKey("ed25519", { folder: path.join(home, `.ssh${n}`) });
      const target = path.join(server.passwordUser.home, "shared.txt");
      await writeFile(target, `host ${n}\n`);
      const { uid, gid } = await stat(server.passwordUser.home);
      await chown(target, uid, gid);
      hosts.push({ id: `box${n}`, name: `Box ${n}`, hostname: server.address, port: server.port, username: server.user, authType: "key", privateKeyPath: keyPath, target });
    }
    const app = await openWith(t, hosts.map(({ target: _t, ...h }) => h), home);
    const { page } = app;
    const paneA = await editorPane(page, "box1", ["shared.txt"]);
    await editorOf(page, paneA, "shared.txt").locator(".monaco-editor").waitFor();
    const paneB = await editorPane(page, "box2", ["shared.txt"]);
    await editorOf(page, paneB, "shared.txt").locator(".monaco-editor").waitFor();
    assert.equal(await documentText(page, paneA, "shared.txt"), "host 1\n");
    assert.equal(await documentText(page, paneB, "shared.txt"), "host 2\n");

    await typeAtLineStart(page, paneB, "shared.txt", 1, "B: ");
    await saveEvent(page, paneB);
    await writesSettled(app, 1);
    assert.equal(await readFile(hosts[1].target, "utf8"), "B: host 2\n");
    assert.equal(await readFile(hosts[0].target, "utf8"), "host 1\n");
    assert.equal(await documentText(page, paneA, "shared.txt"), "host 1\n");
    assert.equal((await documentView(page, paneA, "shared.txt")).dirty, false);
  });
});
