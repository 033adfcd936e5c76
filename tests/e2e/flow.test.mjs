// Terminal output under load, in Chromium over the relay against the real local pseudo-terminal: a 200 MiB
// `cat` arrives whole (last rows, its size, the first row of the scrollback) with no page error; typing in one
// tab is echoed while another tab floods; and the renderer choice: WebGL under a Windows user agent, the DOM
// renderer taking over with its text after the WebGL context is lost, and the DOM renderer alone when the
// browser has no WebGL.

import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { launchBrowser } from "./support/browser.mjs";
import { onTestEnd, openApp, tempDir, waitFor } from "./support/app.mjs";
import { floodLine, openTerminalTab, tabRows, writeFloodFile } from "./support/flood.mjs";

const PREFS_KEY = "tesmoro.v2.terminalPrefs";
const PROMPT = /[$#]$/;
const SCROLLBACK = 5000;
const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36";
const FLOOD_MS = 480_000;
const ECHO_BOUND_MS = 4000;

async function waitTabRow(page, index, what, match, timeoutMs) {
  try {
    return await waitFor(what, async () => (await tabRows(page, index)).find((r) => match.test(r)), timeoutMs);
  } catch (error) {
    error.message += `; the screen:\n${(await tabRows(page, index).catch(() => [])).filter(Boolean).join("\n")}`;
    throw error;
  }
}

async function openLocal(t, options = {}) {
  return openApp(t, {
    ...options,
    storage: { [PREFS_KEY]: JSON.stringify({ scrollbackLines: SCROLLBACK }) },
    context: { viewport: { width: 1100, height: 700 }, ...(options.context ?? {}) },
  });
}

test("a 200 MiB cat arrives whole: no page error, its last lines and size on screen, the scrollback starting where it must", async (t) => {
  const dir = await tempDir(t);
  const file = path.join(dir, "f");
  const lines = (200 * 1024 * 1024) / 64;
  const size = await writeFloodFile(file, lines);
  const app = await openLocal(t);
  const { page } = app;
  await openTerminalTab(app, 0, PROMPT);

  const started = Date.now();
  await page.keyboard.type(`cat ${file}; echo END-$(wc -c < ${file})`);
  await page.keyboard.press("Enter");
  await waitTabRow(page, 0, "the END line", new RegExp(`^END-${size}$`), FLOOD_MS);
  t.diagnostic(`200 MiB on screen in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  await waitTabRow(page, 0, "the prompt after END", PROMPT);

  const screen = await tabRows(page, 0);
  const end = screen.indexOf(`END-${size}`);
  assert.equal(end, screen.length - 2, `END sits above the prompt: ${JSON.stringify(screen.slice(-4))}`);
  assert.deepEqual(
    screen.slice(0, end),
    Array.from({ length: end }, (_, k) => floodLine(lines - end + 1 + k)),
    "the rows above END are the file's last lines",
  );

  // The buffer keeps the scrollback and the screen: its first row is the line that many rows above the prompt.
  const firstKept = lines - (SCROLLBACK + screen.length - 2) + 1;
  // Shift+PageUp scrolls a page at a time; at the top the first row stays put.
  let top = null;
  await waitFor("the top of the scrollback", async () => {
    for (let k = 0; k < 20; k++) await page.keyboard.press("Shift+PageUp");
    const now = (await tabRows(page, 0))[0];
    const still = now === top;
    top = now;
    return still;
  });
  assert.equal(top, floodLine(firstKept), "the scrollback's first row");
  assert.deepEqual(app.pageErrors, []);
});

test("echo in one tab arrives while another tab floods its shell without end", async (t) => {
  const app = await openLocal(t);
  const { page } = app;
  const flooding = await openTerminalTab(app, 0, PROMPT);
  // A plain subscriber counts what reaches the page; it does not hold the shell's credit back.
  await page.evaluate((id) => {
    window.__floodUnits = 0;
    window.api.ssh.onData(id, (chunk) => void (window.__floodUnits += chunk.length));
  }, flooding);
  await page.keyboard.type(`yes '${floodLine(7)}'`);
  await page.keyboard.press("Enter");
  await waitFor("16 MiB of the flood", () => page.evaluate(() => window.__floodUnits > 16 * 1024 * 1024), 60_000);

  await openTerminalTab(app, 1, PROMPT);
  const latencies = [];
  for (let i = 1; i <= 5; i++) {
    const before = await page.evaluate(() => window.__floodUnits);
    // One input event for the line, then the timed key: Enter, which the shell answers with the echo.
    await page.keyboard.insertText(`echo b-$((${i}*7))`);
    const sent = Date.now();
    await page.keyboard.press("Enter");
    await waitTabRow(page, 1, `echo ${i}`, new RegExp(`^b-${i * 7}$`), 10_000);
    latencies.push(Date.now() - sent);
    assert.ok((await page.evaluate(() => window.__floodUnits)) > before, "the other tab's flood went on meanwhile");
  }
  t.diagnostic(`Enter to echo during the flood: ${latencies.join(", ")} ms`);
  // Without per-shell credit these queued behind the flood for several seconds each; a busy machine still stays
  // well inside the bound. The speed goal is in the benchmark.
  assert.ok(Math.max(...latencies) < ECHO_BOUND_MS, `every echo within ${ECHO_BOUND_MS} ms: ${latencies}`);
  assert.deepEqual(app.pageErrors, []);
});

const loseWebgl = (page) =>
  page.evaluate(() => {
    // Every canvas already has its context, so only the WebGL renderer's answers for webgl2.
    const canvases = [...document.querySelectorAll(".terminal-panel-host .xterm-screen canvas")];
    const gl = canvases.map((c) => c.getContext("webgl2")).find(Boolean);
    gl.getExtension("WEBGL_lose_context").loseContext();
  });

const canvases = (page) => page.locator(".terminal-panel-host .xterm-screen canvas").count();

test("under a Windows user agent WebGL draws; after its context is lost the DOM rows come back with their text", async (t) => {
  const app = await openLocal(t, { context: { userAgent: WINDOWS_UA } });
  const { page } = app;
  await page.getByRole("button", { name: "Open terminal" }).click();
  const call = (await app.waitForCall("ssh_shell"))[0];
  await waitFor("the shell's start", () => app.replyTo(call));
  // WebGL rows hold no text to read: what the shell printed is watched on its way into the terminal.
  await page.evaluate((id) => {
    window.__printed = "";
    window.api.ssh.onData(id, (chunk) => void (window.__printed += chunk));
  }, call.payload.args.sessionId);
  // The WebGL renderer comes as a part of its own, loaded after the terminal opened.
  await waitFor("the WebGL renderer's canvas", async () => (await canvases(page)) > 0);
  assert.equal(await page.locator(".terminal-panel-host .xterm-rows > div").count(), 0, "no DOM rows while WebGL draws");
  await page.keyboard.type("echo gl-$((6*7))");
  await page.keyboard.press("Enter");
  await waitFor("the answer", () => page.evaluate(() => window.__printed.includes("gl-42\r\n")));
  const lostAt = Date.now();
  await loseWebgl(page);
  await waitTabRow(page, 0, "the DOM rows with the answer", /^gl-42$/);
  t.diagnostic(`DOM rows back ${Date.now() - lostAt} ms after the context loss`);
  assert.equal(await canvases(page), 0, "the WebGL canvas is gone");
  await page.keyboard.type("echo dom-$((6*8))");
  await page.keyboard.press("Enter");
  await waitTabRow(page, 0, "a later answer drawn by the DOM renderer", /^dom-48$/);
  assert.deepEqual(app.pageErrors, []);
});

test("in a browser without WebGL the DOM renderer draws under a Windows user agent, and the page shows no error", async (t) => {
  const browser = await launchBrowser(["--disable-3d-apis"]);
  onTestEnd(t, () => browser.close());
  const app = await openLocal(t, { browser, context: { userAgent: WINDOWS_UA } });
  const { page } = app;
  await openTerminalTab(app, 0, PROMPT);
  assert.equal(await canvases(page), 0);
  await page.keyboard.type("echo nogl-$((2+3))");
  await page.keyboard.press("Enter");
  await waitTabRow(page, 0, "the answer", /^nogl-5$/);
  assert.deepEqual(app.pageErrors, []);
});
