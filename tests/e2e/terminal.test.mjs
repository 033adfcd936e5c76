// The terminal panel in Chromium over the relay, against the real local pseudo-terminal and a loopback sshd:
// typing and echo, size pushes that follow the grid, keys and clipboard, find, environment variables, the end
// of a shell, automatic reconnection, a shell that fails to start, and directory reports that must never be
// typed back.

import assert from "node:assert/strict";
import { mkdir, symlink } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startSshd } from "../peers/sshd.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor } from "./support/app.mjs";

const PREFS_KEY = "tesmoro.v2.terminalPrefs";
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const PROMPT = /[$#]$/;

// The terminal's rows as plain text (the DOM renderer draws on Linux).
function rows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll(".terminal-panel-host .xterm-rows > div")].map((d) =>
      (d.textContent ?? "").replace(/\u00a0/g, " ").trimEnd(),
    ),
  );
}

// Waits for a row; a timeout shows the screen it saw.
async function waitRow(page, what, match) {
  try {
    return await waitFor(what, async () => (await rows(page)).find((r) => (typeof match === "string" ? r === match : match.test(r))));
  } catch (error) {
    error.message += `; the screen:\n${(await rows(page).catch(() => [])).filter(Boolean).join("\n")}`;
    throw error;
  }
}

async function waitScreen(page, what, match) {
  return waitFor(what, async () => match.test((await rows(page)).join("\n")));
}

function resizes(app, sessionId) {
  return app.callsOf("ssh_resize").map((c) => c.payload.args).filter((a) => a.sessionId === sessionId);
}

function inputs(app, sessionId) {
  return app.callsOf("ssh_input").map((c) => c.payload.args).filter((a) => a.sessionId === sessionId).map((a) => a.data);
}

// The grid the backend knows last: the latest size push, or the start size when none was sent.
function lastSentGrid(app, sessionId) {
  const pushes = resizes(app, sessionId);
  if (pushes.length) return pushes.at(-1);
  return app.callsOf("ssh_shell").find((c) => c.payload.args.sessionId === sessionId).payload.args;
}

// Waits until the n-th shell start has been answered (input sent before that is dropped by the backend) and
// gives its session id.
async function shellStarted(app, n = 1) {
  const call = (await app.waitForCall("ssh_shell", n))[n - 1];
  await waitFor(`the answer to shell start ${n}`, () => app.replyTo(call));
  return call.payload.args.sessionId;
}

// Opens a terminal tab on the built-in local host once its shell runs.
async function openLocalTerminal(t, options = {}) {
  const app = await openApp(t, { ...options, context: { viewport: { width: 1100, height: 700 }, ...(options.context ?? {}) } });
  await app.page.getByRole("button", { name: "Open terminal" }).click();
  await app.page.locator(".terminal-panel-host .xterm-screen").waitFor();
  const sessionId = await shellStarted(app);
  if (options.prompt !== false) await waitRow(app.page, "the first prompt", PROMPT);
  return { ...app, sessionId };
}

// Types a command line and waits for a row that only its output can make.
async function run(page, line, what, match) {
  await page.keyboard.type(line);
  await page.keyboard.press("Enter");
  return waitRow(page, what, match);
}

async function frames(page, n = 2) {
  await page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
        step(count);
      }),
    n,
  );
}

describe("terminal on the local pseudo-terminal", () => {
  test("echo gives its row; stty size follows the last size sent; a stepped resize pushes only grid changes and the forced settles", async (t) => {
    // The fit engine's own log tells forced size pushes (settles) from the others.
    const fitLogs = [];
    const forcedCount = async () => (await Promise.all(fitLogs)).filter((d) => d?.forceSync).length;
    const app = await openLocalTerminal(t, {
      storage: { "tesmoro.debug": "1" },
      onPage: (page) =>
        page.on("console", (msg) => {
          if (msg.text().startsWith("[terminal] fit+resize")) fitLogs.push(msg.args()[1]?.jsonValue().catch(() => null));
        }),
    });
    const { page, sessionId } = app;
    assert.equal(await page.locator(".pane-chrome__identity").first().innerText().then((s) => s.split("\n")[0]), "Localhost");

    await run(page, "echo hi", 'a row reading "hi"', "hi");

    const sttyMatches = async (label) => {
      const marker = `sz${Math.random().toString(36).slice(2, 8)}`;
      await page.keyboard.type(`echo ${marker} $(stty size)`);
      await page.keyboard.press("Enter");
      const row = await waitRow(page, `${label}: stty size`, new RegExp(`^${marker} \\d+ \\d+$`));
      const [, r, c] = row.split(" ").map(Number);
      const grid = lastSentGrid(app, sessionId);
      assert.deepEqual([c, r], [grid.cols, grid.rows], `${label}: stty size equals the last size sent`);
    };
    await sttyMatches("at start");

    const before = resizes(app, sessionId).length;
    await page.setViewportSize({ width: 900, height: 560 });
    await waitFor("a size push after the viewport change", () => resizes(app, sessionId).length > before);
    await waitFor("the settle pushes after the viewport change", async () => (await forcedCount()) >= 6);
    await sttyMatches("after a viewport change");

    // Twenty one-pixel steps: most leave the cell grid as it is and must send nothing.
    const fromIndex = resizes(app, sessionId).length;
    const forcedBefore = await forcedCount();
    for (let i = 1; i <= 20; i++) {
      await page.setViewportSize({ width: 900 + i, height: 560 });
      await frames(page);
    }
    await waitFor("the settle pushes after the stepped resize", async () => (await forcedCount()) >= forcedBefore + 6);
    // A marker round trip: every log and push of the fits before it has reached the test.
    await run(page, "echo settled", "the shell after the resize", "settled");
    const pushes = resizes(app, sessionId).slice(fromIndex);
    const forced = (await forcedCount()) - forcedBefore;
    let repeats = 0;
    let prev = resizes(app, sessionId)[fromIndex - 1];
    for (const p of pushes) {
      if (prev && p.cols === prev.cols && p.rows === prev.rows) repeats++;
      prev = p;
    }
    assert.ok(repeats <= forced, `unchanged-grid pushes (${repeats}) only come from forced settles (${forced})`);
    assert.ok(pushes.length - repeats <= 3, `20 one-pixel steps change the grid at most 3 times (${pushes.length - repeats})`);
    await sttyMatches("after the stepped resize");
    assert.deepEqual(app.pageErrors, []);
  });

  test("Ctrl+C ends sleep; Ctrl+Shift+C and V copy and paste; backspace mode bs sends \\b; Ctrl+F asks what to find; bad stored preferences are clamped", async (t) => {
    const app = await openLocalTerminal(t, {
      context: { permissions: ["clipboard-read", "clipboard-write"] },
      storage: { [PREFS_KEY]: JSON.stringify({ fontSize: 40, scrollbackLines: -5, backspaceKey: "bs", cursorStyle: 7, copyOnSelect: "true" }) },
    });
    const { page, sessionId } = app;
    await run(page, "echo ready", "the first prompt answers", "ready");
    const fontSize = await page.locator(".terminal-panel-host .xterm-rows").evaluate((el) => getComputedStyle(el).fontSize);
    assert.equal(fontSize, "24px", "a stored font size of 40 is clamped to 24");

    // The marker comes from the process that becomes sleep, so it already holds the terminal.
    await run(page, "sh -c 'echo sleep-$((50*2)); exec sleep 100'", "sleep running", "sleep-100");
    await page.keyboard.press("Control+c");
    await waitFor("Ctrl+C sent as ETX", () => inputs(app, sessionId).some((d) => d.includes("\x03")));
    await run(page, "echo after-$((40+2))", "the prompt after Ctrl+C", "after-42");

    // Copy: select the whole buffer from the context menu, then Ctrl+Shift+C.
    await page.locator(".terminal-panel-host").click({ button: "right", position: { x: 60, y: 60 } });
    await page.getByRole("menuitem", { name: "Select all" }).click();
    await page.keyboard.press("Control+Shift+C");
    await waitFor("the selection on the clipboard", async () =>
      (await page.evaluate(() => navigator.clipboard.readText())).includes("after-42"),
    );

    await page.evaluate(() => navigator.clipboard.writeText("echo pasted-$((2+3))"));
    await page.locator(".terminal-panel-host .xterm-screen").click();
    await page.keyboard.press("Control+Shift+V");
    await waitFor("the paste sent as input", () => inputs(app, sessionId).some((d) => d.includes("echo pasted-$((2+3))")));
    await page.keyboard.press("Enter");
    await waitRow(page, "the pasted command's output", "pasted-5");

    const sent = inputs(app, sessionId).length;
    await page.keyboard.press("Backspace");
    await waitFor("Backspace sent", () => inputs(app, sessionId).length > sent);
    assert.equal(inputs(app, sessionId).at(-1), "\b");

    await page.keyboard.press("Control+f");
    await page.getByText("Find in terminal").waitFor();
    assert.deepEqual(app.pageErrors, []);
  });

  test("on Linux the DOM renderer draws; elsewhere the WebGL renderer is tried, and a failure leaves no page error", async (t) => {
    const linux = await openLocalTerminal(t);
    assert.equal(await linux.page.locator(".terminal-panel-host .xterm-screen canvas").count(), 0);
    await run(linux.page, "echo dom", "the DOM renderer's row", "dom");
    await linux.close();

    const windows = await openLocalTerminal(t, {
      prompt: false,
      context: { userAgent: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36" },
    });
    await windows.page.keyboard.type("echo webgl");
    await windows.page.keyboard.press("Enter");
    await waitFor("the typed line", () => inputs(windows, windows.sessionId).some((d) => d.includes("\r")));
    const drawn = await windows.page.evaluate(() => ({
      canvases: document.querySelectorAll(".terminal-panel-host .xterm-screen canvas").length,
      rows: document.querySelectorAll(".terminal-panel-host .xterm-rows > div").length,
    }));
    assert.ok(drawn.canvases > 0 || drawn.rows > 0, JSON.stringify(drawn));
    assert.deepEqual(windows.pageErrors, []);
  });

  test("a shell that fails to start says so in the terminal and starts on Enter once it can", async (t) => {
    const dir = await tempDir(t);
    const shell = path.join(dir, "bin", "mysh");
    const app = await openLocalTerminal(t, { prompt: false, storage: { [PREFS_KEY]: JSON.stringify({ localShellPath: shell }) } });
    const { page, sessionId } = app;
    await waitFor("the failure line", async () =>
      /\[Shell failed to start: .+\] Press Enter to try again\./.test((await rows(page)).join("")),
    );
    await mkdir(path.dirname(shell));
    await symlink("/bin/sh", shell);
    await page.locator(".terminal-panel-host .xterm-screen").click();
    await page.keyboard.press("Enter");
    await waitFor("a second shell start", () => app.callsOf("ssh_shell").length === 2);
    assert.equal(app.callsOf("ssh_shell")[1].payload.args.sessionId, sessionId);
    await run(page, "echo second-$((1+1))", "the retried shell answers", "second-2");
  });

  test("with auto-reconnect, exit leads to a new session and prompt; a reported directory with control characters is never typed", async (t) => {
    const dir = await tempDir(t);
    const app = await openLocalTerminal(t, { storage: { [PREFS_KEY]: JSON.stringify({ autoreconnect: true }) } });
    const { page } = app;
    const first = app.sessionId;
    await run(page, "echo one", "the first shell", "one");

    // A plain reported directory is taken up and typed into the next shell as one quoted word.
    await page.keyboard.type(`printf '\\033]7;file://h${dir}\\007'; echo reported`);
    await page.keyboard.press("Enter");
    await waitRow(page, "the plain report", "reported");
    await waitFor("the directory check", () => app.callsOf("ssh_get_cwd").some((c) => c.payload.sessionId === first));
    await waitFor("the reported directory's answer", () =>
      app.callsOf("ssh_get_cwd").some((c) => c.payload.sessionId === first && app.replyTo(c)?.ok === dir),
    );

    await run(page, "exit", "the countdown", /^\[Reconnecting in 1s\.\.\. \(attempt 1\/5\)\]$/);
    const second = await shellStarted(app, 2);
    assert.notEqual(second, first);
    await waitFor("the cd into the reported directory", () => inputs(app, second).length > 0);
    assert.deepEqual(inputs(app, second), [`cd -- '${dir}'\n`]);
    await run(page, "pwd", "the new shell in the reported directory", dir);

    // A report whose path decodes to a line break and a command is never kept nor typed.
    await page.keyboard.type(`printf '\\033]7;file://h/tmp/x%%0aecho%%20pwned\\007'; echo evil`);
    await page.keyboard.press("Enter");
    await waitRow(page, "the hostile report", "evil");
    await waitFor("the directory check after the hostile report", () => {
      const calls = app.callsOf("ssh_get_cwd").filter((c) => c.payload.sessionId === second);
      return calls.some((c) => String(app.replyTo(c)?.ok ?? "").includes("pwned"));
    });
    await run(page, "exit", "the second countdown", /^\[Reconnecting in 1s\.\.\. \(attempt 1\/5\)\]$/);
    const third = await shellStarted(app, 3);
    await waitFor("the cd into the kept directory", () => inputs(app, third).length > 0);
    await run(page, "echo three", "the third shell", "three");
    const typed = inputs(app, third).filter((d) => d.startsWith("cd "));
    assert.deepEqual(typed, [`cd -- '${dir}'\n`]);
    for (const d of inputs(app, third)) {
      assert.ok(!d.includes("pwned"), `no input carries the reported text: ${JSON.stringify(d)}`);
      assert.ok(!CONTROL.test(d.replace(/[\r\n]$/, "")), `no control character inside an input: ${JSON.stringify(d)}`);
    }
    assert.deepEqual(app.pageErrors, []);
  });
});

describe("terminal over SSH", () => {
  let sshd;
  before(async () => {
    sshd = await startSshd();
  });
  after(() => sshd?.close());

  const seededHost = (extra = {}) => ({
    id: "srv-1",
    name: "Loopback",
    hostname: sshd.address,
    port: sshd.port,
    username: sshd.user,
    authType: "key",
    environmentVariables: [{ key: "MY_VAR", value: "a b'c" }],
    ...extra,
  });

  // The client key must sit in the user's home folder, so each test makes its own.
  async function openRemote(t, prefs = {}) {
    const home = await tempDir(t, "tesmoro-home-");
    const key = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
    const app = await openApp(t, {
      home,
      seedFiles: { [HOSTS_FILE]: JSON.stringify([seededHost({ privateKeyPath: key })]) },
      storage: { [PREFS_KEY]: JSON.stringify(prefs) },
    });
    await app.page.getByRole("button", { name: "Connect to Loopback" }).click();
    await app.page.locator(".terminal-panel-host .xterm-rows").waitFor();
    const sessionId = await shellStarted(app);
    await waitRow(app.page, "the first prompt", PROMPT);
    return { ...app, sessionId };
  }

  test("whoami prints the user, the environment variable arrives intact, exit shows the end of the session", async (t) => {
    const app = await openRemote(t);
    const { page } = app;
    await run(page, "whoami", "whoami's row", sshd.user);
    await run(page, `printf '[%s]\\n' "$MY_VAR"`, "the variable's row", "[a b'c]");
    await run(page, "exit", "the end line", "[Session closed]");
    assert.equal(app.callsOf("ssh_shell").length, 1);
    assert.deepEqual(app.pageErrors, []);
  });

  test("with auto-reconnect, exit leads to a new session id and a fresh prompt", async (t) => {
    const app = await openRemote(t, { autoreconnect: true });
    const { page } = app;
    await run(page, "echo up-$((3*3))", "the first shell", "up-9");
    const logFrom = sshd.logSize();
    await page.keyboard.type("exit");
    await page.keyboard.press("Enter");
    await waitRow(page, "the countdown", /^\[Reconnecting in 1s\.\.\. \(attempt 1\/5\)\]$/);
    const a = app.sessionId;
    const b = await shellStarted(app, 2);
    await waitRow(page, "a fresh prompt", PROMPT);
    assert.notEqual(a, b);
    assert.ok(app.callsOf("ssh_connect").some((c) => c.payload.args.sessionId === b));
    await run(page, "echo again-$((4*4))", "the new shell", "again-16");
    // The ended session's connection is closed rather than left logged in.
    assert.ok(app.callsOf("ssh_disconnect").some((c) => c.payload.sessionId === a));
    await sshd.waitLog("Disconnected from user", logFrom);
  });
});
