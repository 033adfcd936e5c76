// The AI panel's slash commands and the system text of its requests, driven with real keys in Chromium:
// a loopback sshd with a git repository in the login user's home, the provider peer in strict mode, and the
// panel opened with Ctrl+Alt+A.

import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, readdir, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { startProviderPeer, textAnswer } from "../peers/ai-provider/peer.mjs";
import { startSshd, throwawayUserSkip } from "../peers/sshd.mjs";
import { aiShotPath } from "./support/aiPanel.mjs";
import { HOSTS_FILE, openApp, tempDir, waitFor, WAIT_MS } from "./support/app.mjs";

const run = promisify(execFile);
const ENDPOINTS_KEY = "tesmoro.aiProviderEndpoints";
const CHAT_MODE_KEY = "tesmoro.aiChatMode";
const SETTINGS_KEY = "tesmoro.v2.agentSettings";
const UNATTENDED = { agentRuntime: { permissionMode: "bypass_permissions" }, allowAll: true };
const shot = (page, name) => page.screenshot({ path: aiShotPath(`${name}.png`) });

let sshd;
// Every test here needs the throwaway user: without one there is no server to start.
before(async () => {
  if (throwawayUserSkip) return;
  sshd = await startSshd();
});
after(() => sshd?.close());

// The login user's home: a git repository on its own branch, owned by that user so its git trusts it.
async function prepareHome(branch, files) {
  const home = sshd.passwordUser.home;
  for (const entry of await readdir(home)) await run("rm", ["-rf", path.join(home, entry)]);
  for (const [name, text] of Object.entries(files)) await writeFile(path.join(home, name), text);
  // Root works on a folder another user owns: git refuses that unless told the folder is safe.
  const git = (...args) => run("git", ["-c", "safe.directory=*", "-C", home, ...args]);
  await git("init", "-q", "-b", branch);
  await git("config", "user.email", "agent@example.org");
  await git("config", "user.name", "Agent Test");
  await git("add", "-A");
  await git("commit", "-q", "-m", "first");
  const { uid, gid } = await stat(home);
  await run("chown", ["-R", `${uid}:${gid}`, home]);
  return { home, git };
}

// The app with the sshd's host saved (its default path the home), a key for the provider peer, the panel not
// yet open. `connect` opens the host's terminal first.
async function openPanelApp(t, peer, { connect = true, chatMode = "ask" } = {}) {
  const home = await tempDir(t, "tesmoro-home-");
  const key = await sshd.makeUserKey("ed25519", { folder: path.join(home, ".ssh") });
  const host = {
    id: "srv-1", name: "Loopback", hostname: sshd.address, port: sshd.port, username: sshd.user, authType: "key", privateKeyPath: key,
    defaultPath: sshd.passwordUser.home,
  };
  const app = await openApp(t, {
    home,
    seedFiles: { [HOSTS_FILE]: JSON.stringify([host]) },
    storage: { [ENDPOINTS_KEY]: JSON.stringify(peer.bases), [CHAT_MODE_KEY]: chatMode, [SETTINGS_KEY]: JSON.stringify(UNATTENDED) },
    context: { viewport: { width: 1280, height: 860 } },
  });
  const page = app.page;
  await page.evaluate(() => window.api.aiKeys.set("openai", "sk-test-slash"));
  if (connect) await connectTerminal(page);
  else await page.locator(".app-frame").click({ position: { x: 640, y: 400 } });
  await page.keyboard.press("Control+Alt+KeyA");
  await page.getByRole("textbox", { name: "Message" }).waitFor();
  return app;
}

async function connectTerminal(page) {
  await page.getByRole("button", { name: "Connect to Loopback" }).click();
  await page.locator(".terminal-panel-host .xterm-rows").waitFor();
  await page.locator(".terminal-panel-host .xterm-screen").click();
}

const assistantTexts = (page) => page.locator(".ai-msg--assistant").allInnerTexts();

// Types a line into the composer with real keys and presses Enter; answers the assistant message it adds.
async function command(page, text) {
  const before = (await assistantTexts(page)).length;
  const box = page.getByRole("textbox", { name: "Message" });
  await box.click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  await waitFor(`the answer to ${text}`, async () => (await assistantTexts(page)).length > before);
  return (await assistantTexts(page)).at(-1);
}

describe("slash commands in the AI panel", { skip: throwawayUserSkip }, () => {
  test("the list, /help, /diff without a terminal, /commit, /init and an unknown command", async (t) => {
    const { git, home } = await prepareHome("main", { "AGENTS.md": "keep me\n", "a.txt": "one\n" });
    const peer = await startProviderPeer({ strict: true });
    t.after(() => peer.close());
    const app = await openPanelApp(t, peer, { connect: false });
    const page = app.page;
    const box = page.getByRole("textbox", { name: "Message" });

    await box.click();
    await page.keyboard.type("/");
    const items = page.locator(".ai-slash-list__item");
    await waitFor("the command list", async () => (await items.count()) === 35);
    assert.deepEqual((await page.locator(".ai-slash-list__command").allInnerTexts()).slice(0, 3), ["/add-dir", "/agents", "/branch"]);
    await page.keyboard.type("co");
    assert.deepEqual(await page.locator(".ai-slash-list__command").allInnerTexts(), ["/commit", "/compact", "/config", "/context", "/copy", "/cost"]);
    await shot(page, "ai-slash-list");
    await page.keyboard.press("Tab");
    assert.equal(await box.inputValue(), "/commit");
    await page.keyboard.press("Escape");
    assert.equal(await box.inputValue(), "");
    assert.equal(await items.count(), 0);

    const help = await command(page, "/HELP please");
    assert.match(help, /^Available slash commands:/);
    assert.match(help, /\/add-dir — Add the current remote directory as AI context/);
    assert.match(help, /\/usage — Show compatibility feature summary/);
    assert.equal(help.split("\n").filter((l) => /^\/[a-z-]+ — /.test(l.trim())).length, 35);

    assert.equal((await command(page, "/diff")).trim(), "/diff requires an active SSH terminal.");
    assert.equal(peer.log.length, 0, "no command reached the model");

    await shot(page, "ai-slash-help");
    await connectTerminal(page);
    await writeFile(path.join(home, "b.txt"), "two\n");
    const message = "it's the agent's \"first\" $(touch pwned) fix";
    await box.click();
    await page.keyboard.type("/commit");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Commit message:").waitFor();
    await page.keyboard.type(message);
    await page.keyboard.press("Enter");
    await waitFor("the commit's answer", async () => /1 file changed/.test((await assistantTexts(page)).at(-1) ?? ""));
    const { stdout: logged } = await git("log", "-1", "--format=%B");
    assert.equal(logged.trim(), message);
    await assert.rejects(stat(path.join(home, "pwned")));

    const init = await command(page, "/init");
    assert.equal(init.trim(), "An AGENTS.md already exists in the current directory. Edit it directly or delete it first.");
    assert.equal(await readFile(path.join(home, "AGENTS.md"), "utf8"), "keep me\n");
    await shot(page, "ai-slash-git");

    peer.script(textAnswer(["That is not a command I know."]));
    const unknown = await command(page, "/unknown thing");
    assert.equal(unknown.trim(), "That is not a command I know.");
    // The send's own request (a title request may follow it).
    const sent = peer.log.find((e) => e.body?.messages?.at(-1)?.content === "/unknown thing");
    assert.ok(sent, "the text went to the model as a user message");
    assert.equal(sent.body.messages.at(-1).role, "user");
    assert.deepEqual(app.pageErrors, []);
  });
});

describe("the system text of an agent request", { skip: throwawayUserSkip }, () => {
  test("holds the sshd user's facts, the repository's branch and at most 20,000 characters of a huge AGENTS.md", async (t) => {
    const line = (i) => `rule ${String(i).padStart(6, "0")}: keep the build green\n`;
    const huge = Array.from({ length: 12_000 }, (_, i) => line(i)).join("");
    assert.ok(huge.length > 400_000);
    const { home } = await prepareHome("feature-facts", { "AGENTS.md": huge });
    const peer = await startProviderPeer({ strict: true });
    t.after(() => peer.close());
    const app = await openPanelApp(t, peer, { chatMode: "agent" });
    const page = app.page;

    peer.script(textAnswer(["Done."]));
    await command(page, "What is this host?");
    await waitFor("the first request", () => peer.log.length >= 1, WAIT_MS);
    const system = peer.log[0].body.messages[0];
    assert.equal(system.role, "system");
    const text = system.content;
    for (const fact of ["OS: Linux", "Shell: /bin/sh", `Remote user: ${sshd.user}`, `Home directory: ${home}`,
      `Current working directory: ${home}`, "Git branch: feature-facts"]) {
      assert.ok(text.includes(fact), `the system text names ${fact}`);
    }
    const start = text.indexOf("**AGENTS.md**:\n");
    assert.ok(start >= 0, "the project instructions are there");
    const cut = text.indexOf("\n\n[… cut at 20,000 characters]", start);
    assert.ok(cut > start, "the cut is noted");
    const injected = text.slice(start + "**AGENTS.md**:\n".length, cut);
    assert.equal(injected.length, 20_000);
    assert.equal(injected, huge.slice(0, 20_000));
    assert.ok(text.length < 60_000, `the whole system text stays small (${text.length})`);
    assert.deepEqual(app.pageErrors, []);
  });
});
