// The file panel on real sessions: a Localhost pane on a temporary HOME and a pane on the loopback sshd, both
// reached by switching a live terminal to SFTP. Browsing, changing the disk, errors as the backend words
// them, downloads with their bar, drags out, drops and the bad inputs a user or a server can hand it.

import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { chmod, chown, mkdir, open, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { useSshd } from "./support/sshd.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor } from "./support/app.mjs";

const sshd = useSshd();

const localhost = { id: "tesmoro-localhost", name: "Localhost", hostname: "127.0.0.1", port: 22, username: "e2e-user", authType: "local" };
const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Counts the plugin bus's "sftp:directory_listed" events and every percentage a transfer bar showed.
const watchPanel = [
  () => {
    window.__listed = [];
    window.__percents = [];
    const hook = async () => {
      while (!window.__TESMORO_TEST__) await new Promise((r) => setTimeout(r, 10));
      const { pluginEvents } = await window.__TESMORO_TEST__.pluginEvents();
      pluginEvents.on("sftp:directory_listed", (p) => window.__listed.push(p));
    };
    void hook();
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".sftp-transfer__percent")) window.__percents.push(el.textContent);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  },
  undefined,
];

async function openWith(t, hosts, home) {
  home ??= await tempDir(t, "tesmoro-home-");
  const text = JSON.stringify([localhost, ...hosts], null, 2);
  const app = await openApp(t, { home, seedFiles: { [HOSTS_FILE]: text }, env: { USER: "e2e-user" }, initScript: watchPanel });
  await app.page.waitForFunction(() => window.__TESMORO_TEST__);
  return app;
}

// Opens a terminal on the host's tile and switches the pane to SFTP on the same connection.
async function sftpPane(app, hostName) {
  const { page } = app;
  await page.getByRole("button", { name: `Connect to ${hostName}` }).click();
  await page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
  await page.getByRole("button", { name: "SFTP", exact: true }).click();
  await page.locator(".sftp-panel").waitFor();
  await page.locator('.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"]').waitFor();
}

const pathField = (page) => page.getByLabel("Remote path");
const rows = (page) => page.locator(".sftp-list .sftp-row:not(.sftp-row--placeholder) .sftp-row__name").allInnerTexts();
const listAlert = (page) => page.locator(".sftp-list .sftp-error");
const dialogAlert = (page) => page.locator(".sftp-dialog .sftp-dialog__error");
const row = (page, name) => page.locator(".sftp-row", { has: page.locator(".sftp-row__name", { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`) }) });

async function go(page, target) {
  await pathField(page).fill(target);
  await pathField(page).press("Enter");
  await waitFor(`the listing of ${target}`, async () => (await pathField(page).inputValue()) === target && !(await page.locator(".sftp-list > .sftp-line", { hasText: "Loading…" }).count()));
}

async function menuAction(page, name, action) {
  await row(page, name).click({ button: "right" });
  await page.getByRole("menu", { name: `Actions for ${name}` }).getByRole("menuitem", { name: action, exact: true }).click();
}

// The backend's reply to the last call of `cmd`, once it came.
async function lastReply(app, cmd) {
  const calls = await app.waitForCall(cmd);
  const call = calls[calls.length - 1];
  return (await waitFor(`the reply to ${cmd}`, () => app.replyTo(call))).ok;
}

describe("the file panel on Localhost", () => {
  test("lists, counts, navigates and changes the disk as shown, with the backend's errors unchanged", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const work = path.join(home, "work");
    await mkdir(path.join(work, "sub/deeper"), { recursive: true });
    await mkdir(path.join(work, "empty"));
    await writeFile(path.join(work, "a.txt"), "alpha");
    await writeFile(path.join(work, "sub/inner.txt"), "inner");
    await writeFile(path.join(work, "sub/deeper/leaf.txt"), "leaf");
    const app = await openWith(t, [], home);
    const { page } = app;
    await sftpPane(app, "Localhost");

    await go(page, "/");
    assert.equal(await page.getByRole("button", { name: "Back" }).isDisabled(), true);
    assert.deepEqual(await page.locator(".sftp-breadcrumb").allInnerTexts(), ["/"]);
    await go(page, work);
    assert.equal(await page.getByRole("button", { name: "Back" }).isDisabled(), false);
    assert.deepEqual(await rows(page), ["empty", "sub", "a.txt"]);
    assert.equal(await page.locator(".sftp-header__counts").innerText(), "2 folders\n1 files");
    const crumbs = await page.locator(".sftp-breadcrumb").allInnerTexts();
    assert.deepEqual(crumbs.slice(-2), [path.basename(home), "work"]);
    assert.equal(await page.locator(".sftp-breadcrumb.is-active").innerText(), "work");
    const pane = () => page.evaluate(() => document.querySelector(".pane-chrome__toolbar").dataset.paneKind);
    assert.equal(await pane(), "sftp");

    await row(page, "empty").click();
    await page.getByText("Empty folder").waitFor();
    await page.getByRole("button", { name: "Back" }).click();
    await row(page, "a.txt").waitFor();

    // Create: a folder here, a file through the optional path.
    await page.getByRole("button", { name: "New folder" }).click();
    await page.getByLabel("Folder name").fill("made");
    await page.getByRole("button", { name: "Create", exact: true }).click();
    await row(page, "made").waitFor();
    assert.ok((await stat(path.join(work, "made"))).isDirectory());
    await page.locator(".sftp-list").click({ button: "right", position: { x: 20, y: 200 } });
    await page.getByRole("menu", { name: "Folder actions" }).getByRole("menuitem", { name: "New File" }).click();
    await page.getByLabel("File name").fill("note.md");
    await page.getByLabel("Optional destination path").fill(`${work}/sub/`);
    await page.getByLabel("File name").press("Enter");
    await page.locator(".sftp-dialog").waitFor({ state: "detached" });
    assert.equal(await readFile(path.join(work, "sub/note.md"), "utf8"), "");

    // An existing file where a folder is asked for: the dialog shows the backend's own text.
    await page.getByRole("button", { name: "New folder" }).click();
    await page.getByLabel("Folder name").fill("a.txt");
    await page.getByRole("button", { name: "Create", exact: true }).click();
    await dialogAlert(page).waitFor();
    const mkdirReply = await lastReply(app, "sftp_mkdir");
    assert.ok(mkdirReply.error);
    assert.equal(await dialogAlert(page).innerText(), mkdirReply.error);
    await page.keyboard.press("Escape");
    await page.locator(".sftp-dialog").waitFor({ state: "detached" });
    assert.equal(await row(page, "a.txt").count(), 0, "the rows stay hidden behind the error");
    await page.getByRole("button", { name: "Refresh" }).click();

    // Rename in place, then move into a subfolder.
    await menuAction(page, "a.txt", "Rename");
    assert.equal(await page.getByLabel("New name").inputValue(), "a.txt");
    await page.getByLabel("New name").fill("b.txt");
    await page.getByRole("button", { name: "Rename", exact: true }).click();
    await row(page, "b.txt").waitFor();
    assert.equal(await readFile(path.join(work, "b.txt"), "utf8"), "alpha");
    assert.equal(existsSync(path.join(work, "a.txt")), false);
    await menuAction(page, "b.txt", "Move");
    assert.equal(await page.getByLabel("Destination path").inputValue(), `${work}/b.txt`);
    await page.getByLabel("Destination path").fill(`${work}/sub/b.txt`);
    await page.getByRole("button", { name: "Move", exact: true }).click();
    await row(page, "b.txt").waitFor({ state: "detached" });
    assert.equal(await readFile(path.join(work, "sub/b.txt"), "utf8"), "alpha");

    // Expansion survives Refresh (with fresh contents) and Ctrl+R, and goes on navigation.
    await page.getByRole("button", { name: "Expand sub" }).click();
    await row(page, "inner.txt").waitFor();
    await page.getByRole("button", { name: "Expand deeper" }).click();
    await row(page, "leaf.txt").waitFor();
    await writeFile(path.join(work, "sub/fresh.txt"), "new");
    await page.getByRole("button", { name: "Refresh" }).click();
    await row(page, "fresh.txt").waitFor();
    await row(page, "leaf.txt").waitFor();
    await writeFile(path.join(work, "sub/deeper/fresh2.txt"), "new");
    const listsBefore = app.callsOf("sftp_list").length;
    await row(page, "inner.txt").click({ button: "right" });
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+r");
    await row(page, "fresh2.txt").waitFor();
    assert.equal(app.callsOf("sftp_list").length, listsBefore + 3, "Ctrl+R lists the folder and both open subfolders");
    await row(page, "made").click();
    await page.getByText("Empty folder").waitFor();
    await page.getByRole("button", { name: "Back" }).click();
    await row(page, "sub").waitFor();
    assert.equal(await row(page, "inner.txt").count(), 0, "moving away collapsed the subfolders");

    // Recursive delete of a folder with contents.
    await menuAction(page, "sub", "Delete");
    await page.getByText(/^Delete folder sub\?$/).waitFor();
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await row(page, "sub").waitFor({ state: "detached" });
    assert.equal(existsSync(path.join(work, "sub")), false);

    // One plugin event per successful listing of the shown folder (child listings are not announced).
    const listed = await page.evaluate(() => window.__listed);
    const failedLists = 0;
    const shown = app.callsOf("sftp_list").filter((c) => !c.payload.args.remotePath.includes("/sub")).length;
    assert.equal(listed.length, shown - failedLists);
    const last = listed[listed.length - 1];
    assert.equal(last.path, work);
    assert.equal(last.hostId, "tesmoro-localhost");
    assert.deepEqual(last.files.map((f) => f.name), ["empty", "made"]);
    assert.ok(last.sessionId);
    assert.equal(app.pageErrors.length, 0);
  });

  test("bad paths, hostile names, vanished files and drops are refused with clear texts", async (t) => {
    const home = await tempDir(t, "tesmoro-home-");
    const work = path.join(home, "work");
    await mkdir(path.join(work, "into"), { recursive: true });
    await writeFile(path.join(work, "..\\evil"), "x");
    await writeFile(path.join(work, "gone.txt"), "soon gone");
    await writeFile(path.join(work, "gone2.txt"), "soon gone too");
    await writeFile(path.join(home, "drop.txt"), "dropped bytes");
    const app = await openWith(t, [], home);
    const { page } = app;
    await sftpPane(app, "Localhost");
    await go(page, work);

    for (const [typed, shown] of [["", "/"], ["   ", "/"], ["//etc", "/etc"], ["into", `${work}/into`]]) {
      await go(page, work);
      await pathField(page).fill(typed);
      await pathField(page).press("Enter");
      await waitFor(`${JSON.stringify(typed)} to list ${shown}`, async () => (await page.locator(".sftp-breadcrumb.is-active").innerText()) === (shown === "/" ? "/" : path.basename(shown)));
      assert.equal(await pathField(page).inputValue(), shown);
    }
    await go(page, work);
    for (const typed of ["relative-missing", `${work}/a\u0000b`, `/${"x".repeat(3999)}`]) {
      await pathField(page).fill(typed);
      await pathField(page).press("Enter");
      await listAlert(page).waitFor();
      const reply = await lastReply(app, "sftp_list");
      assert.equal(await listAlert(page).innerText(), reply.error, `the backend's text for ${typed.slice(0, 20)}`);
      assert.equal(await pathField(page).inputValue(), work, "the field returns to the listed folder");
      assert.ok((await page.locator(".sftp-panel").boundingBox()).width < 2000);
      await page.getByRole("button", { name: "Refresh" }).click();
      await row(page, "into").waitFor();
    }
    assert.equal(app.callsOf("sftp_list").at(-4).payload.args.remotePath.includes("\u0000"), true);

    // A server name that would climb out of the download folder is refused before anything is written.
    await menuAction(page, "..\\evil", "Download");
    await listAlert(page).waitFor();
    assert.match(await listAlert(page).innerText(), /^Refused to download "\.\.\\evil"/);
    assert.equal(app.callsOf("sftp_download").length, 0);
    await page.getByRole("button", { name: "Refresh" }).click();

    // A file deleted while its menu is open: the action shows the backend's text.
    await row(page, "gone.txt").click({ button: "right" });
    await rm(path.join(work, "gone.txt"));
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await page.getByLabel("New name").fill("kept.txt");
    await page.getByRole("button", { name: "Rename", exact: true }).click();
    await dialogAlert(page).waitFor();
    assert.equal(await dialogAlert(page).innerText(), (await lastReply(app, "sftp_move")).error);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Refresh" }).click();
    await row(page, "gone2.txt").click({ button: "right" });
    await rm(path.join(work, "gone2.txt"));
    await page.getByRole("menuitem", { name: "Download" }).click();
    await listAlert(page).waitFor();
    assert.equal(await listAlert(page).innerText(), (await lastReply(app, "sftp_download")).error);
    await page.getByRole("button", { name: "Refresh" }).click();
    await row(page, "into").waitFor();

    // Drops: Chromium's files carry no path; a host that puts the native path on them gets each file once,
    // into the folder row it was dropped on.
    const drop = (target, files) =>
      page.locator(target).evaluate((el, files) => {
        const dt = new DataTransfer();
        for (const f of files) {
          const file = new File([f.text], f.name, { lastModified: 1 });
          if (f.path) Object.defineProperty(file, "path", { value: f.path });
          dt.items.add(file);
        }
        for (const type of ["dragenter", "dragover", "drop"]) el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
      }, files);
    await drop(".sftp-list", [{ name: "plain.txt", text: "p" }]);
    await waitFor("the path text", async () => (await listAlert(page).count()) && (await listAlert(page).innerText()) === "Local drop did not expose valid file paths.");
    await page.getByRole("button", { name: "Refresh" }).click();
    await row(page, "into").waitFor();
    const dropped = path.join(home, "drop.txt");
    await drop('.sftp-row[data-path$="/into"]', [
      { name: "drop.txt", text: "dropped bytes", path: dropped },
      { name: "drop.txt", text: "dropped bytes", path: ` ${dropped} ` },
    ]);
    await waitFor("the upload and the refresh after it", async () => existsSync(path.join(work, "into/drop.txt")) && (await row(page, "into").count()) === 1);
    assert.equal(app.callsOf("sftp_upload").length, 1, "the same file twice in one drop is sent once");
    assert.equal(app.callsOf("sftp_upload")[0].payload.args.remotePath, `${work}/into/drop.txt`);
    assert.equal(await readFile(path.join(work, "into/drop.txt"), "utf8"), "dropped bytes");

    // A plugin package dropped on the panel is an upload here, never an install.
    const pkg = path.join(home, "tool.tmplugin");
    await writeFile(pkg, "not really a package");
    await drop(".sftp-list", [{ name: "tool.tmplugin", text: "x", path: pkg }]);
    await waitFor("the package upload", async () => existsSync(path.join(work, "tool.tmplugin")));
    assert.equal(app.callsOf("plugins_install_from_buffer").length + app.callsOf("plugins_install").length, 0);
  });
});

describe("the file panel on the loopback sshd", () => {
  // A folder of the test that the server's user may use, with its files.
  async function serverFolder(t) {
    const dir = await tempDir(t, "tesmoro-sftp-srv-");
    await chmod(dir, 0o755);
    const own = async (p) => {
      if (sshd.passwordUser) {
        const { uid, gid } = await stat(sshd.passwordUser.home);
        await chown(p, uid, gid);
      }
    };
    await own(dir);
    return { dir, own };
  }

  // The app with a connected terminal on the server's "Box".
  async function boxTerminal(t) {
    const home = await tempDir(t, "tesmoro-home-");
    const app = await openWith(t, [await sshd.keyHost(home)], home);
    await app.page.getByRole("button", { name: "Connect to Box" }).click();
    await app.page.locator('.pane-chrome__toolbar[data-connected="true"]').waitFor();
    return app;
  }

  async function openSshPane(t) {
    const home = await tempDir(t, "tesmoro-home-");
    const box = await sshd.keyHost(home);
    const app = await openWith(t, [box], home);
    await sftpPane(app, "Box");
    return app;
  }

  test("downloads with a live bar into a download folder made for them; drags carry the file reference", async (t) => {
    const { dir, own } = await serverFolder(t);
    const bytes = randomBytes(96 * 1024 * 1024);
    await writeFile(path.join(dir, "data.bin"), bytes);
    await mkdir(path.join(dir, "locked"));
    await chmod(path.join(dir, "locked"), 0o000);
    await own(path.join(dir, "data.bin"));
    const app = await openSshPane(t);
    const { page } = app;
    await go(page, dir);
    assert.deepEqual(await rows(page), ["locked", "data.bin"]);
    assert.equal(await page.locator(".pane-chrome__meta").innerText(), `sftp · ${sshd.user}@${sshd.address}`);

    const downloads = path.join(app.home, "Downloads");
    assert.equal(existsSync(downloads), false);
    await menuAction(page, "data.bin", "Download");
    const reply = await lastReply(app, "sftp_download");
    assert.deepEqual(reply, { ok: true });
    assert.equal(sha(await readFile(path.join(downloads, "data.bin"))), sha(bytes));
    assert.deepEqual(await readdir(downloads), ["data.bin"]);
    assert.deepEqual(app.callsOf("sftp_connect").map((c) => c.payload.args.authType), [], "no file session was opened to make the folder");
    const percents = await page.evaluate(() => window.__percents.map((p) => Number.parseInt(p, 10)));
    assert.ok(percents.some((p) => p > 0 && p < 100), `a bar between 0 and 100%: ${percents}`);
    await page.locator(".sftp-transfer").waitFor({ state: "detached" });

    // The drag payload of a file row.
    await page.evaluate(() =>
      document.addEventListener("dragstart", (e) => {
        const dt = e.dataTransfer;
        window.__dragged = { ref: dt.getData("application/x-tesmoro-sftp-file-ref"), text: dt.getData("text/plain"), effect: dt.effectAllowed };
      }),
    );
    await row(page, "data.bin").dragTo(page.locator(".sftp-header__title"));
    const payload = await waitFor("the drag", () => page.evaluate(() => window.__dragged));
    assert.deepEqual(JSON.parse(payload.ref), { kind: "sftp-file-reference", hostId: "box", remotePath: `${dir}/data.bin`, name: "data.bin" });
    assert.equal(payload.text, `${dir}/data.bin`);
    assert.equal(payload.effect, "copy");
    assert.equal(await row(page, "locked").getAttribute("draggable"), "false");

    // An unreadable folder: its listing fails with the server's text, the panel stays where it was.
    await row(page, "locked").click();
    await listAlert(page).waitFor();
    assert.equal(await listAlert(page).innerText(), (await lastReply(app, "sftp_list")).error);
    assert.match(await listAlert(page).innerText(), /^Permission denied/);
    assert.equal(await pathField(page).inputValue(), dir);
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.getByRole("button", { name: "Expand locked" }).click();
    await listAlert(page).waitFor();
    assert.equal(await listAlert(page).innerText(), (await lastReply(app, "sftp_list")).error);
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.getByRole("button", { name: "Expand locked" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Collapse locked" }).count(), 0, "the failed expansion closed again");
  });

  test("a name that is not UTF-8 is shown dimmed with its tooltip and no action sends a command for it", async (t) => {
    const { dir, own } = await serverFolder(t);
    const raw = Buffer.concat([Buffer.from(`${dir}/`), Buffer.from([0xff, 0xfe])]);
    await writeFile(raw, "bytes");
    await own(raw);
    await writeFile(path.join(dir, "plain.txt"), "p");
    await own(path.join(dir, "plain.txt"));
    const app = await openSshPane(t);
    const { page } = app;
    await go(page, dir);
    const listed = (await lastReply(app, "sftp_list")).files;
    assert.deepEqual(listed.find((f) => f.name === "\uFFFD\uFFFD"), { name: "\uFFFD\uFFFD", nameUnreadable: true, size: 5, type: "-" });
    assert.equal(listed.find((f) => f.name === "plain.txt").nameUnreadable, undefined);

    const odd = page.locator(".sftp-row.is-unreadable");
    assert.equal(await odd.count(), 1);
    assert.equal(await odd.getAttribute("title"), "This name is not valid UTF-8: it cannot be opened, moved or deleted here");
    assert.equal(await odd.getAttribute("draggable"), null);
    assert.ok(Number(await odd.evaluate((el) => getComputedStyle(el).opacity)) < 1, "shown dimmed");
    await odd.hover();
    if (process.env.TESMORO_SHOTS) await page.screenshot({ path: path.join(process.env.TESMORO_SHOTS, "sftp-unreadable-name.png") });

    // Clicks, a double click, keys and the right button: no menu opens and no command goes out.
    const sent = () => app.relay.calls.length;
    const before = sent();
    // The row is aria-disabled, which the pointer ignores: force the clicks as a user's would land.
    await odd.click({ force: true });
    await odd.dblclick({ force: true });
    await odd.click({ button: "right", force: true });
    await page.keyboard.press("Enter");
    assert.equal(await page.getByRole("menu").count(), 0);
    // A normal row's menu still opens, which also shows the page took the clicks above.
    await row(page, "plain.txt").click({ button: "right" });
    await page.getByRole("menu", { name: "Actions for plain.txt" }).waitFor();
    await page.keyboard.press("Escape");
    const after = app.relay.calls.slice(before).map((c) => c.cmd);
    assert.deepEqual(after.filter((c) => c !== "ssh_resize"), [], `no command for the unreadable row: ${after}`);
    const onDisk = await readdir(dir, { encoding: "buffer" });
    assert.ok(onDisk.some((n) => n.equals(Buffer.from([0xff, 0xfe]))), "the name is unchanged on the server");
  });

  test("closing the pane during a 2 GiB download ends the transfer, leaves no file and ends the login", async (t) => {
    const { dir, own } = await serverFolder(t);
    const huge = path.join(dir, "huge.bin");
    const handle = await open(huge, "w");
    await handle.truncate(2 * 1024 * 1024 * 1024);
    await handle.close();
    await own(huge);
    const app = await openSshPane(t);
    const { page } = app;
    await go(page, dir);
    await menuAction(page, "huge.bin", "Download");
    await waitFor("a transfer past its start", () => page.evaluate(() => window.__percents.some((p) => p !== "0%")) || page.locator(".sftp-transfer").count());
    const from = sshd.logSize();
    await page.getByRole("button", { name: "Close pane" }).click();
    const reply = await lastReply(app, "sftp_download");
    assert.ok(reply.error, `the download ended with an error: ${JSON.stringify(reply)}`);
    const sessionId = app.callsOf("ssh_connect")[0].payload.args.sessionId;
    await waitFor("the SFTP detach and the SSH disconnect", () =>
      app.callsOf("sftp_detach").some((c) => c.payload.sessionId === sessionId) &&
      app.callsOf("ssh_disconnect").some((c) => c.payload.sessionId === sessionId));
    await sshd.waitLog("Received disconnect from", from);
    const downloads = path.join(app.home, "Downloads");
    assert.deepEqual(existsSync(downloads) ? await readdir(downloads) : [], [], "nothing half-written is left");
  });

  test("a folder submitted the moment the path field appears is the folder listed", async (t) => {
    const { dir } = await serverFolder(t);
    await mkdir(path.join(dir, "target"));
    const app = await boxTerminal(t);
    const { page } = app;
    // The field is filled and submitted right after the panel's first draw, before what the page left for a later
    // turn has run. The panel's insertion is made to take 20 ms, as on a busy machine, so that React's scheduler
    // yields between the draw and its effects and the observer's callback runs in between.
    await page.evaluate((folder) => {
      const originals = [];
      for (const name of ["appendChild", "insertBefore"]) {
        const original = Node.prototype[name];
        originals.push([name, original]);
        Node.prototype[name] = function (node, ...rest) {
          const result = original.call(this, node, ...rest);
          if (node.querySelector?.('input[aria-label="Remote path"]')) {
            const until = performance.now() + 20;
            while (performance.now() < until);
          }
          return result;
        };
      }
      const observer = new MutationObserver(() => {
        const input = document.querySelector('input[aria-label="Remote path"]');
        if (!input) return;
        observer.disconnect();
        for (const [name, original] of originals) Node.prototype[name] = original;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, folder);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        input.form.requestSubmit();
        window.__submitted = input.value;
      });
      observer.observe(document, { subtree: true, childList: true });
    }, `${dir}/target`);
    await page.getByRole("button", { name: "SFTP", exact: true }).click();
    assert.equal(await waitFor("the submit", () => page.evaluate(() => window.__submitted)), `${dir}/target`, "the field kept what was typed");
    await page.getByText("Empty folder").waitFor();
    assert.equal(await page.locator(".sftp-breadcrumb.is-active").innerText(), "target");
    assert.equal(await pathField(page).inputValue(), `${dir}/target`);
    const listed = app.callsOf("sftp_list").map((c) => c.payload.args.remotePath);
    assert.equal(listed.at(-1), `${dir}/target`, `listings: ${listed}`);
  });

  test("a file pane on a connection of its own switched to Terminal ends that connection and logs in over SSH for its shell", async (t) => {
    const app = await boxTerminal(t);
    const { page } = app;
    // A right click on the segment opens a file pane of its own in a new tab.
    await page.getByRole("button", { name: "SFTP", exact: true }).click({ button: "right" });
    const filePane = page.locator('.pane-chrome:has(.pane-chrome__toolbar[data-pane-kind="sftp"][data-connected="true"])');
    await filePane.waitFor();
    const paneId = await filePane.getAttribute("data-pane-id");
    const fileSession = (await app.waitForCall("sftp_connect")).at(-1).payload.args.sessionId;
    const sshLogins = app.callsOf("ssh_connect").length;
    const from = sshd.logSize();

    await filePane.getByRole("button", { name: "Terminal", exact: true }).click();
    await waitFor("the file connection detached", () => app.callsOf("sftp_detach").some((c) => c.payload.sessionId === fileSession));
    await sshd.waitLog("Received disconnect from", from);
    const login = (await app.waitForCall("ssh_connect", sshLogins + 1)).at(-1).payload.args.sessionId;
    assert.notEqual(login, fileSession);
    const shell = await waitFor("the shell start on the new login", () => app.callsOf("ssh_shell").find((c) => c.payload.args.sessionId === login));
    const started = (await waitFor("the shell's reply", () => app.replyTo(shell))).ok;
    assert.ok(started && !started.error, JSON.stringify(started));
    const pane = page.locator(`.pane-chrome[data-pane-id="${paneId}"]`);
    await pane.locator('.pane-chrome__toolbar[data-pane-kind="terminal"][data-connected="true"]').waitFor();
    await pane.locator(".xterm-screen").click();
    await page.keyboard.type("echo $((6*7))ok\n");
    const screen = () => pane.locator(".xterm-rows > div").evaluateAll((els) => els.map((d) => (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd()));
    await waitFor("the shell's answer", async () => (await screen()).includes("42ok"));
  });
});
