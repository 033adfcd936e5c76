// Plugin packages dropped on the window in Chromium: the drop overlay while files are over the window, one
// notice per drop (one package by name, several by counts), the installed plugin running and told to rescan,
// and the drags that must not show the overlay or install anything. Playwright cannot drag files of the
// operating system, so the page dispatches the drag events with a DataTransfer holding real File objects.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { openApp, waitFor } from "./support/app.mjs";
import { tmplugin } from "./support/tmplugin.mjs";

const OVERLAY_TEXT = "Drop .tmplugin to install plugin";

// Screenshots for a person to look at, only when asked for.
async function shot(page, name) {
  const dir = process.env.TESMORO_E2E_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

// A plugin that says when it loaded and counts the rescans it hears.
const demo = (id, version) =>
  tmplugin(
    { id, name: id, version },
    `module.exports = (api) => {
      window.__loaded = { ...(window.__loaded || {}), ${JSON.stringify(id)}: ${JSON.stringify(version)} };
      api.notify.info(${JSON.stringify(`${id} ${version} ready`)});
      api.on("app:plugin-rescan", () => { window.__rescans = { ...(window.__rescans || {}), ${JSON.stringify(id)}: ((window.__rescans || {})[${JSON.stringify(id)}] || 0) + 1 }; });
    };`,
  );

// A file of the drag: its bytes, or `size` bytes made in the page (a large file need not cross the wire).
const file = (name, bytes) => ({ name, bytes: [...bytes] });

// Starts an outside drag over the window: dragenter and dragover on `target` with a DataTransfer holding the
// files and the given string data. The same drag goes on with `dragTo`, `leave` and `drop`.
async function enter(page, files, { data = {}, target = ".app-frame" } = {}) {
  await page.evaluate(
    ({ files, data, target }) => {
      const dt = new DataTransfer();
      for (const [type, value] of Object.entries(data)) dt.setData(type, value);
      for (const f of files) {
        const bytes = f.size !== undefined ? new Uint8Array(f.size).map((_, i) => (i * 7919) & 0xff) : new Uint8Array(f.bytes);
        dt.items.add(new File([bytes], f.name));
      }
      window.__drag = dt;
      const el = document.querySelector(target);
      for (const type of ["dragenter", "dragover"])
        el.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
    },
    { files, data, target },
  );
}

const fire = (page, type, target) =>
  page.evaluate(
    ({ type, target }) => {
      const event = new DragEvent(type, { dataTransfer: window.__drag, bubbles: true, cancelable: true });
      document.querySelector(target).dispatchEvent(event);
      return event.defaultPrevented;
    },
    { type, target },
  );

const dragTo = async (page, target) => {
  await fire(page, "dragenter", target);
  await fire(page, "dragover", target);
};
const leave = (page, target = ".app-frame") => fire(page, "dragleave", target);
const drop = (page, target = ".app-frame") => fire(page, "drop", target);

async function dropFiles(page, files) {
  await enter(page, files);
  assert.equal(await drop(page), true, "the window takes the drop");
}

// Two frames after the last event the page has drawn what it decided.
const settled = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const overlay = (page) => page.locator(".plugin-drop-overlay");
const exactly = (text) => new RegExp(`^${text.replace(/[.*+?^$|()[\]{}\\]/g, "\\$&")}$`);
const notice = (page, text, tone = "info") => page.locator(`.ui-toast--${tone} .ui-toast__message`, { hasText: exactly(text) });
const counters = (page) => page.evaluate(() => ({ loaded: window.__loaded ?? {}, rescans: window.__rescans ?? {} }));

describe("the window-wide plugin drop", () => {
  test("the overlay while files are over the window; each drop's one notice; the plugin runs and rescans", async (t) => {
    const app = await openApp(t, { context: { viewport: { width: 1280, height: 800 } } });
    const { page } = app;

    await enter(page, [file("demo.tmplugin", demo("demo", "1.0.0"))]);
    await overlay(page).waitFor();
    assert.equal(await overlay(page).locator(".plugin-drop-overlay__badge").innerText(), OVERLAY_TEXT);
    assert.equal(await overlay(page).getAttribute("aria-hidden"), "true");
    const style = await overlay(page).evaluate((el) => {
      const s = getComputedStyle(el);
      return { position: s.position, zIndex: s.zIndex, pointerEvents: s.pointerEvents, border: s.borderTopStyle };
    });
    assert.deepEqual(style, { position: "fixed", zIndex: "9000", pointerEvents: "none", border: "dashed" });
    await shot(page, "plugin-drop-overlay");

    // Into the tab bar and out of the frame: still over the window. Out of the tab bar: gone.
    await dragTo(page, ".workspace-shell");
    await leave(page, ".app-frame");
    await settled(page);
    assert.equal(await overlay(page).count(), 1, "moving between elements keeps the overlay");
    await leave(page, ".workspace-shell");
    await overlay(page).waitFor({ state: "detached" });

    await dragTo(page, ".app-frame");
    await overlay(page).waitFor();
    await drop(page);
    await overlay(page).waitFor({ state: "detached" });
    await notice(page, "demo installed").waitFor();
    await notice(page, "demo 1.0.0 ready").waitFor();
    assert.deepEqual(await counters(page), { loaded: { demo: "1.0.0" }, rescans: { demo: 1 } });
    assert.ok(existsSync(path.join(app.dataDir, "plugins/demo/index.js")), "the package is unpacked in the plugins folder");
    await shot(page, "plugin-drop-installed");

    // The same package again changes nothing: no rescan (it would come before the notice).
    await dropFiles(page, [file("demo.tmplugin", demo("demo", "1.0.0"))]);
    await notice(page, "demo already up to date").waitFor();
    assert.deepEqual((await counters(page)).rescans, { demo: 1 });

    await dropFiles(page, [file("Demo-New.TMPLUGIN", demo("demo", "1.1.0"))]);
    await notice(page, "Demo-New updated").waitFor();
    assert.deepEqual(await counters(page), { loaded: { demo: "1.1.0" }, rescans: { demo: 2 } }, "the new code heard one rescan");
    await notice(page, "demo 1.1.0 ready").waitFor();

    // Several files: counted; files that are no packages are left out.
    await dropFiles(page, [
      file("alpha.tmplugin", demo("alpha", "1.0.0")),
      file("notes.txt", Buffer.from("not a plugin")),
      file("BETA.TMPLUGIN", demo("beta", "1.0.0")),
      file("broken.tmplugin", Buffer.from("PK not really")),
    ]);
    await notice(page, "Plugins: 2 installed, 1 failed", "error").waitFor();
    await shot(page, "plugin-drop-counts");
    assert.deepEqual((await counters(page)).rescans, { demo: 3, alpha: 1, beta: 1 });
    assert.deepEqual(
      app.callsOf("plugins_install_from_buffer").slice(-3).map((c) => c.payload.args.fileName),
      ["alpha.tmplugin", "BETA.TMPLUGIN", "broken.tmplugin"],
      "one at a time, in drop order",
    );

    await dropFiles(page, [
      file("alpha.tmplugin", demo("alpha", "1.0.0")),
      file("beta.tmplugin", demo("beta", "0.9.0")),
      file("gamma.tmplugin", demo("gamma", "1.0.0")),
    ]);
    await notice(page, "Plugins: 1 installed, 1 updated, 1 up to date").waitFor();
    assert.deepEqual(await counters(page), {
      loaded: { demo: "1.1.0", alpha: "1.0.0", beta: "0.9.0", gamma: "1.0.0" },
      rescans: { demo: 4, alpha: 2, beta: 2, gamma: 1 },
    });
    assert.deepEqual(app.pageErrors, []);
  });

  test("bad packages each say what is wrong, and the window goes on", async (t) => {
    const app = await openApp(t);
    const { page } = app;
    const lastError = () => app.replyTo(app.callsOf("plugins_install_from_buffer").at(-1)).ok.error;
    const cases = [
      { name: "broken.tmplugin", bytes: [...Buffer.from("this is no zip archive")] },
      { name: "empty.tmplugin", bytes: [] },
      // Far above any real package; it travels whole to the backend, which finds no archive in it.
      { name: "huge.tmplugin", size: 8 * 1024 * 1024 },
      { name: "nomain.tmplugin", bytes: [...tmplugin({ id: "nomain", name: "No main", main: "gone.js" }, "")] },
    ];
    for (const c of cases) {
      const before = app.callsOf("plugins_install_from_buffer").length;
      await dropFiles(page, [c]);
      await app.waitForCall("plugins_install_from_buffer", before + 1);
      await waitFor(`the answer for ${c.name}`, () => app.replyTo(app.callsOf("plugins_install_from_buffer").at(-1)), 60_000);
      const error = lastError();
      assert.ok(error, `${c.name} failed`);
      await notice(page, error, "error").waitFor();
      // Two cases share a text: the first one's notice goes before the next drop, so each is seen anew.
      await page.locator(".ui-toast--error .ui-toast__close").first().click();
      await notice(page, error, "error").waitFor({ state: "detached" });
    }
    assert.equal(lastError(), "Invalid plugin main entry: gone.js");
    assert.equal(app.replyTo(app.callsOf("plugins_install_from_buffer")[1]).ok.error, "Empty plugin file");
    assert.match(app.replyTo(app.callsOf("plugins_install_from_buffer")[2]).ok.error, /^Invalid plugin archive: /);
    await shot(page, "plugin-drop-failed");

    // Still answering drops: a good package in capitals installs under its dropped name.
    await dropFiles(page, [file("Foo.TMPLUGIN", demo("foo", "1.0.0"))]);
    await notice(page, "Foo installed").waitFor();
    assert.deepEqual(app.pageErrors, []);
  });

  test("an install that throws counts as failed and is logged", async (t) => {
    const logged = [];
    const app = await openApp(t, {
      refuseCommands: ["plugins_install_from_buffer"],
      onPage: (page) => page.on("console", (m) => m.type() === "error" && logged.push(m.text())),
    });
    const { page } = app;
    await dropFiles(page, [file("demo.tmplugin", demo("demo", "1.0.0"))]);
    await notice(page, "Plugin installation failed", "error").waitFor();
    assert.ok(logged.some((m) => m.startsWith("[plugin install] demo.tmplugin")), JSON.stringify(logged));

    await dropFiles(page, [file("a.tmplugin", demo("a", "1.0.0")), file("b.tmplugin", demo("b", "1.0.0"))]);
    await notice(page, "Plugins: 2 failed", "error").waitFor();
  });

  test("the interface's own drags, links and files that are no packages show nothing and install nothing", async (t) => {
    const app = await openApp(t);
    const { page } = app;
    const nothingShown = async (what) => {
      await settled(page);
      assert.equal(await overlay(page).count(), 0, `${what}: no overlay`);
    };

    // A pane drag (its own type beside the file) and a link from a web page.
    await enter(page, [file("demo.tmplugin", demo("demo", "1.0.0"))], { data: { "application/x-tesmoro-pane-id": "p1" } });
    await nothingShown("a pane drag");
    assert.equal(await drop(page), true);
    await enter(page, [], { data: { "text/uri-list": "https://example.com/demo.tmplugin", "text/plain": "https://example.com/demo.tmplugin" } });
    await app.waitForCall("plugin:drop|local_paths");
    // Asked after the page's own question on the same connection: once this answer is in, so is the page's.
    await page.evaluate(() => window.__TESMORO_INTERNALS__.invoke("plugin:drop|local_paths").catch(() => null));
    await nothingShown("a link drag the host has no files for");
    await drop(page);

    // Plain files: the overlay shows (names cannot be read before the drop), the drop does nothing.
    await enter(page, [file("notes.txt", Buffer.from("hello")), file("demo.tmplugin.zip", demo("demo", "1.0.0"))]);
    await overlay(page).waitFor();
    await drop(page);
    await nothingShown("after the drop");
    assert.equal(await page.locator(".ui-toast").count(), 0, "no notice");
    assert.equal(app.callsOf("plugins_install_from_buffer").length + app.callsOf("plugins_install").length, 0);
    assert.equal(existsSync(path.join(app.dataDir, "plugins/demo")), false);
  });
});
