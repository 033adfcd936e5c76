// The AI chat panel in Chromium, driven with real keys and pointer: reaching it (shortcut, tab bar, home
// action), the welcome without keys and the path through Settings → AI, a streamed answer with GitHub
// Markdown, the stored history across reloads, and the context warning.

import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { before, describe, test } from "node:test";

import { textAnswer } from "../peers/ai-provider/peer.mjs";
import { jsonReply, SHOTS, useProviderPeer } from "./support/aiPanel.mjs";
import { openApp, waitFor } from "./support/app.mjs";
const ENDPOINTS_KEY = "tesmoro.aiProviderEndpoints";
const HISTORY_KEY = "tesmoro.aiHistory.v1";

const peer = useProviderPeer({ strict: true });
before(() => mkdir(SHOTS, { recursive: true }));

// The app with the provider addresses on the peer and, when given, keys stored through the real command.
async function openPanelApp(t, { keys = { openai: "sk-test" }, storage = {}, peerBases = peer.bases } = {}) {
  const app = await openApp(t, {
    storage: { [ENDPOINTS_KEY]: JSON.stringify(peerBases), ...storage },
    context: { viewport: { width: 1280, height: 800 } },
  });
  await app.page.evaluate(async (keys) => {
    for (const [provider, key] of Object.entries(keys)) await window.api.aiKeys.set(provider, key);
  }, keys);
  return app;
}

async function openPanel(page) {
  await page.getByRole("button", { name: "Toggle AI Chat", exact: true }).click();
  await page.locator(".ai-panel").waitFor();
}

const storedHistory = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "[]"), HISTORY_KEY);

async function typeAndSend(page, text) {
  const box = page.getByRole("textbox", { name: "Message" });
  await box.click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

describe("reaching the panel", () => {
  test("Ctrl+Alt+A from the terminal, the tab bar toggle and the home action", async (t) => {
    const app = await openPanelApp(t, { storage: { "tesmoro.aiPanelWidth": "420" } });
    const page = app.page;
    const toggle = page.getByRole("button", { name: "Toggle AI Chat", exact: true });
    assert.equal(await toggle.getAttribute("title"), "Toggle AI Chat (Ctrl+Alt+A)");

    await page.getByRole("button", { name: "Open terminal" }).click();
    await page.locator(".terminal-panel-host .xterm-screen").waitFor();
    await page.locator(".terminal-panel-host .xterm-screen").click();
    await page.keyboard.press("Control+Alt+a");
    await page.locator(".app-ai-shell.is-open .ai-panel").waitFor();
    await page.keyboard.type("z");
    const inputs = () => app.callsOf("ssh_input").map((c) => c.payload.args.data);
    await waitFor("the typed key at the shell", () => inputs().includes("z"));
    assert.deepEqual(inputs().filter((d) => d !== "z"), [], "the shortcut reached the shell");
    assert.equal(await page.locator(".app-ai-shell").evaluate((el) => el.getBoundingClientRect().width), 420);
    assert.equal(await toggle.getAttribute("aria-pressed"), "true");
    assert.match(await toggle.getAttribute("class"), /is-active/);

    // Ctrl+Alt+A typed in the composer stays in the field.
    await page.getByRole("textbox", { name: "Message" }).click();
    await page.keyboard.press("Control+Alt+a");
    assert.equal(await page.locator(".app-ai-shell.is-open").count(), 1);

    // Close from the terminal.
    await page.locator(".terminal-panel-host .xterm-screen").click();
    await page.keyboard.press("Control+Alt+a");
    await page.locator(".ai-panel").waitFor({ state: "detached" });
    assert.equal(await page.locator(".app-ai-shell.is-closed").count(), 1);

    // The home screen's quick action toggles it.
    await page.getByRole("tab").first().click();
    await page.getByRole("button", { name: "Toggle AI chat", exact: true }).click();
    await page.locator(".app-ai-shell.is-open .ai-panel").waitFor();
    await page.getByRole("button", { name: "Toggle AI chat", exact: true }).click();
    await page.locator(".ai-panel").waitFor({ state: "detached" });
  });

  test("a toggle while closing never reopens", async (t) => {
    const app = await openPanelApp(t);
    const page = app.page;
    await page.getByRole("button", { name: "Open terminal" }).click();
    await page.locator(".terminal-panel-host .xterm-screen").waitFor();
    await openPanel(page);
    // Armed before the real key: once the shell shows the closing phase, a second Ctrl+Alt+A is sent in every
    // task that still sees it (shell "is-closed", panel mounted), each checked in the same step it is sent in.
    // The tasks queue beside the page's own render tasks, so one can land between the closing timer and the
    // unmount it asks for.
    await page.evaluate(() => {
      const shell = document.querySelector(".app-ai-shell");
      const closing = () => shell.classList.contains("is-closed") && !!document.querySelector(".ai-panel");
      const key = { key: "a", code: "KeyA", ctrlKey: true, altKey: true, bubbles: true, cancelable: true };
      window.__toggleWhileClosing = new Promise((resolve) => {
        let sent = 0;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          if (!closing()) return resolve({ sent, reopened: shell.classList.contains("is-open") });
          (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", key));
          sent++;
          channel.port2.postMessage(0);
        };
        const observer = new MutationObserver(() => {
          if (!closing()) return;
          observer.disconnect();
          channel.port2.postMessage(0);
        });
        observer.observe(shell, { attributes: true, attributeFilter: ["class"] });
      });
    });
    await page.locator(".terminal-panel-host .xterm-screen").click();
    await page.keyboard.press("Control+Alt+a");
    const { sent, reopened } = await page.evaluate(() => window.__toggleWhileClosing);
    assert.ok(sent > 0, "no second key arrived during the closing phase");
    assert.equal(reopened, false, `reopened after ${sent} keys during the closing phase`);
    await page.locator(".ai-panel").waitFor({ state: "detached" });
    assert.equal(await page.locator(".app-ai-shell.is-closed").count(), 1);
    assert.equal(await page.locator(".ai-panel").count(), 0);
  });
});

describe("keys", () => {
  test("without a key: the welcome and no composer; a key saved in Settings → AI is offered on the next mount", async (t) => {
    const app = await openPanelApp(t, { keys: {} });
    const page = app.page;
    await openPanel(page);
    await page.getByText("No API keys.").waitFor();
    await page.getByText("Welcome to Tesmoro AI. To get started, add an API key in").waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Message" }).count(), 0);
    await page.screenshot({ path: path.join(SHOTS, "welcome.png") });

    await page.getByRole("button", { name: "Go to Settings → AI tab." }).click();
    const field = page.getByRole("textbox", { name: "OpenAI API key" });
    await field.click();
    await page.keyboard.press("Enter"); // an empty key stored by Enter
    await waitFor("the empty key's save", () => app.callsOf("ai_keys_set").some((c) => c.payload.provider === "openai"));
    await page.getByRole("button", { name: "Toggle AI Chat", exact: true }).click();
    await page.locator(".ai-panel").waitFor({ state: "detached" });
    await openPanel(page);
    await page.getByText("No API keys.").waitFor();

    await field.click();
    await page.keyboard.type("sk-from-settings");
    await page.keyboard.press("Enter");
    await waitFor("the key's save", () => app.callsOf("ai_keys_set").some((c) => c.payload.key === "sk-from-settings"));
    await page.getByRole("button", { name: "Toggle AI Chat", exact: true }).click();
    await page.locator(".ai-panel").waitFor({ state: "detached" });
    await openPanel(page);
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    assert.equal(await page.locator(".ai-composer__model").innerText(), "G\nGPT-5.5");
  });
});

describe("slash commands", () => {
  test("/config opens Settings on its AI tab", async (t) => {
    const app = await openPanelApp(t);
    const page = app.page;
    await openPanel(page);
    await typeAndSend(page, "/config");
    const tabs = page.getByRole("tablist", { name: "Settings sections" });
    await tabs.locator('[aria-selected="true"]', { hasText: "AI" }).waitFor();
    await page.getByRole("textbox", { name: "OpenAI API key" }).waitFor();
    assert.equal(await page.locator(".ai-panel").count(), 1);
    assert.equal(await page.getByRole("textbox", { name: "Message" }).inputValue(), "");
  });
});

describe("streaming", () => {
  test("the answer grows piece by piece, renders a table and a code block, and the history stores it once it ends", async (t) => {
    const app = await openPanelApp(t);
    const page = app.page;
    await openPanel(page);
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const pieces = ["Here is the table:\n\n| host | port |\n|---|---|\n| alpha | 22 |\n\n", "```bash\necho hi\nls -la\n```\n", "All done."];
    const answer = textAnswer(pieces);
    answer.events.splice(1, 0, { until: held });
    peer.script(answer);
    await typeAndSend(page, "show me the hosts");
    await page.locator(".ai-markdown table").waitFor();
    // Held after the first piece: the cursor blinks, the rest is not there and the history has no answer yet.
    assert.equal(await page.locator(".ai-code-block").count(), 0);
    await page.locator(".ai-cursor").waitFor();
    const during = await storedHistory(page);
    assert.ok(during.every((c) => c.messages.every((m) => m.kind !== "assistant" || m.content === "")), JSON.stringify(during));
    await page.screenshot({ path: path.join(SHOTS, "streaming.png") });
    release();
    await page.locator(".ai-code-block").waitFor();
    await page.getByText("All done.").waitFor();
    await page.locator(".ai-cursor").waitFor({ state: "detached" });
    assert.equal(await page.locator(".ai-markdown td").first().innerText(), "alpha");
    assert.equal(await page.locator(".ai-code-block__lang").innerText(), "bash");
    await page.getByRole("button", { name: "Copy code" }).waitFor();
    assert.match(await page.locator(".ai-gauge__label").innerText(), /^\d+ \/ 80000 ctx$/);
    const history = await storedHistory(page);
    assert.equal(history.length, 1);
    assert.equal(history[0].title, "show me the hosts");
    assert.equal(history[0].messages.at(-1).content, pieces.join(""));
    await page.screenshot({ path: path.join(SHOTS, "streamed.png") });
  });
});

const isTitleRequest = (body) => !body?.stream && String(body?.messages?.[0]?.content ?? "").startsWith("Write a title");
const lastUserText = (body) => {
  const user = [...(body?.messages ?? [])].reverse().find((m) => m.role === "user");
  return typeof user?.content === "string" ? user.content : (user?.content ?? []).map((p) => p.text ?? "").join("");
};
// Answers every request from its body, so background title requests never take another request's answer.
function answerAll(peerRef, answer) {
  peerRef.clear();
  const fn = (body) => (isTitleRequest(body) ? jsonReply(`Title ${lastUserText(body).split("\n").pop().split(" ")[0]}`) : answer(body));
  peerRef.script(...Array.from({ length: 40 }, () => fn));
}
const chatRequests = (from = 0) => peer.log.slice(from).filter((r) => r.body?.stream);

describe("history", () => {
  test("three conversations survive a reload; a new mount starts empty; History searches, opens and deletes", async (t) => {
    const app = await openPanelApp(t);
    const page = app.page;
    answerAll(peer, (body) => textAnswer([`Answer to ${lastUserText(body)}`]));
    await openPanel(page);
    for (const [i, word] of ["alpha", "beta", "gamma"].entries()) {
      if (i > 0) await page.getByRole("button", { name: "New conversation" }).click();
      await typeAndSend(page, `${word} question`);
      await page.getByText(`Answer to ${word} question`).waitFor();
      await waitFor(`the title of ${word}`, async () => (await storedHistory(page)).some((c) => c.title === `Title ${word}`));
    }
    await page.reload();
    await page.locator(".app-frame").waitFor();
    await openPanel(page);
    assert.equal(await page.locator(".ai-panel__title").innerText(), "New chat");
    assert.equal(await page.locator(".ai-msg").count(), 0);
    await page.getByRole("button", { name: "History" }).click();
    const dialog = page.getByRole("dialog", { name: "Conversation history" });
    await dialog.getByText("3 of 3 conversations").waitFor();
    assert.deepEqual(await dialog.locator(".ai-history-row__title").allInnerTexts(), ["Title gamma", "Title beta", "Title alpha"]);
    await page.screenshot({ path: path.join(SHOTS, "history.png") });
    await dialog.getByPlaceholder("Search conversations…").fill("BET");
    await dialog.getByText("1 of 3 conversations").waitFor();
    await dialog.getByPlaceholder("Search conversations…").fill("zzz");
    await dialog.getByText('No conversations match "zzz".').waitFor();
    await dialog.getByPlaceholder("Search conversations…").fill("");
    await dialog.getByText("Title beta").click();
    await page.getByText("Answer to beta question").waitFor();
    assert.equal(await page.locator(".ai-panel__title").innerText(), "Title beta");
    await page.getByRole("button", { name: "History" }).click();
    await dialog.getByRole("button", { name: "Delete Title alpha", exact: true }).click();
    await dialog.getByText("2 of 2 conversations").waitFor();
    assert.deepEqual((await storedHistory(page)).map((c) => c.title), ["Title gamma", "Title beta"]);
  });
});

describe("context", () => {
  test("27,001 tokens warn; a dismissal holds above the limit and ends at 27,000; /compact on 3 messages refuses", async (t) => {
    // A run of one character is counted at four characters a token, so these are exact estimates.
    const conv = (id, tokens, updatedAt) => ({
      id, title: id, titleLocked: true, createdAt: updatedAt, updatedAt, messages: [{ id: `${id}-u`, kind: "user", content: "x".repeat(tokens * 4) }],
    });
    const history = [conv("over", 27001, "2026-12-03T00:00:00.000Z"), conv("far", 30000, "2026-12-02T00:00:00.000Z"), conv("at", 27000, "2026-12-01T00:00:00.000Z")];
    const app = await openPanelApp(t, { storage: { [HISTORY_KEY]: JSON.stringify(history) } });
    const page = app.page;
    await openPanel(page);
    const open = async (title) => {
      await page.getByRole("button", { name: "History" }).click();
      await page.getByRole("dialog", { name: "Conversation history" }).getByText(title, { exact: true }).click();
      await page.locator(".ai-panel__title", { hasText: title }).waitFor();
      await page.locator(".ai-gauge__label", { hasText: "k / 80k ctx" }).waitFor();
    };
    const warning = page.getByText("Context approaching limit — compaction will trigger soon");
    await open("over");
    await warning.waitFor();
    assert.equal(await page.locator(".ai-gauge__label").innerText(), "27.0k / 80k ctx");
    await page.locator(".ai-panel__warning").getByRole("button", { name: "Dismiss" }).click();
    await open("far");
    assert.equal(await warning.count(), 0);
    await open("at");
    assert.equal(await warning.count(), 0);
    await open("over");
    await warning.waitFor();

    await open("at");
    answerAll(peer, () => textAnswer(["ok"]));
    await typeAndSend(page, "one more");
    await page.getByText("ok", { exact: true }).waitFor();
    await typeAndSend(page, "/compact");
    await page.getByText("Not enough messages to compact yet.").waitFor();
  });
});

describe("queue and errors", () => {
  test("two prompts typed while a reply streams go out one after the other", async (t) => {
    const app = await openPanelApp(t);
    const page = app.page;
    await openPanel(page);
    const from = peer.log.length;
    let release;
    const held = new Promise((resolve) => (release = resolve));
    answerAll(peer, (body) => {
      const text = lastUserText(body);
      const answer = textAnswer([`first part of ${text}. `, `end of ${text}`]);
      if (text === "slow one") answer.events.splice(1, 0, { until: held });
      return answer;
    });
    await typeAndSend(page, "slow one");
    await page.getByText("first part of slow one.").waitFor();
    const box = page.getByRole("textbox", { name: "Message" });
    assert.equal(await box.getAttribute("placeholder"), "Type and press Enter to queue...");
    await typeAndSend(page, "queued A");
    await typeAndSend(page, "queued B");
    await page.getByText("2 queued").waitFor();
    release();
    await page.getByText("end of queued B").waitFor();
    assert.deepEqual(chatRequests(from).map((r) => lastUserText(r.body)), ["slow one", "queued A", "queued B"]);
    const sent = chatRequests(from).map((r) => r.at);
    assert.ok(sent[1] >= sent[0] && sent[2] >= sent[1]);
    assert.equal(await box.getAttribute("placeholder"), "@ for context, / for commands");
  });

  test("a 401 and a key removed behind the panel's back show their texts; Retry sends the prompt again", async (t) => {
    const app = await openPanelApp(t);
    const page = app.page;
    await openPanel(page);
    peer.clear();
    peer.script({ status: 401, body: JSON.stringify({ error: { message: "Incorrect API key provided" } }) });
    await typeAndSend(page, "hello");
    await page.getByRole("alert").getByText("Invalid API key. Check your key in Settings and try again.").waitFor();
    answerAll(peer, () => textAnswer(["retried fine"]));
    await page.getByRole("alert").getByRole("button", { name: "Retry" }).click();
    await page.getByText("retried fine").waitFor();
    assert.equal(await page.getByRole("alert").count(), 0);

    await page.evaluate(() => window.api.aiKeys.set("openai", ""));
    await typeAndSend(page, "again");
    await page.getByRole("alert").getByText("No API key configured for openai.").waitFor();
  });
});
