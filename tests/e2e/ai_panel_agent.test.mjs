// The AI panel in agent mode on a real host: the write card with its diff, the change on disk and its undo,
// refused and always-allowed commands, Stop during a card, the recovery of answers that only announce work,
// questions and sub-agents. Driven with real keys and pointer; the provider peer runs in strict mode.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import { textAnswer, toolAnswer } from "../peers/ai-provider/peer.mjs";
import { throwawayUserSkip } from "../peers/sshd.mjs";
import { waitFor } from "./support/app.mjs";
import { openToolHost } from "./support/aiTools.mjs";
import { hostFile, jsonReply, SHOTS, useProviderPeer } from "./support/aiPanel.mjs";
import { useSshd } from "./support/sshd.mjs";

const peer = useProviderPeer({ strict: true });
const sshd = useSshd();

const isTitle = (body) => !body?.stream && String(body?.messages?.[0]?.content ?? "").startsWith("Write a title");
// Scripted answers for the chat requests in order; background title and label requests get a short reply.
function sequence(answers) {
  const queue = [...answers];
  peer.clear();
  const fn = (body) => (isTitle(body) || !body?.stream ? jsonReply("Label") : (queue.shift() ?? textAnswer(["Done."]))(body));
  peer.script(...Array.from({ length: 60 }, () => fn));
}
const plan = (answer) => () => answer;
const call = (id, name, args) => toolAnswer([{ id, name, args: JSON.stringify(args) }]);
const chat = (from) => peer.log.slice(from).filter((r) => r.body?.stream);
const lastUserText = (body) => String([...body.messages].reverse().find((m) => m.role === "user")?.content ?? "");


// A connected terminal on the sshd host, the key stored, the panel open in agent mode.
async function openAgent(t, settings = {}) {
  const app = await openToolHost(t, sshd, { settings, storage: { "tesmoro.aiProviderEndpoints": JSON.stringify(peer.bases), "tesmoro.aiChatMode": "agent" } });
  await app.page.evaluate(() => window.api.aiKeys.set("openai", "sk-test"));
  await app.page.getByRole("button", { name: "Toggle AI Chat", exact: true }).click();
  await app.page.getByRole("textbox", { name: "Message" }).waitFor();
  assert.equal(await app.page.getByRole("button", { name: "Chat mode Agent" }).count(), 1);
  return app;
}

async function send(page, text) {
  await page.getByRole("textbox", { name: "Message" }).click();
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

describe("tool cards", () => {
  test("a write asks with its diff, lands on disk with ✓ and undo, and undo restores the old bytes", { skip: throwawayUserSkip }, async (t) => {
    const app = await openAgent(t);
    const page = app.page;
    const old = Array.from({ length: 10 }, (_, i) => `old line ${i + 1}`).join("\n") + "\n";
    const next = Array.from({ length: 10 }, (_, i) => `new line ${i + 1}`).join("\n") + "\n";
    const file = await hostFile(sshd, "notes.txt", old);
    sequence([
      plan(call("c1", "read_file", { file_path: file })),
      plan(call("c2", "write_file", { file_path: file, content: next })),
      plan(textAnswer(["Done."])),
    ]);
    await send(page, "rewrite the notes");
    const card = page.getByRole("group", { name: "Write confirmation" });
    await card.getByText("Write file on Loopback?").waitFor();
    assert.equal(await card.locator(".ai-diff__line").count(), 6);
    const more = await card.locator(".ai-panel__toggle").innerText();
    assert.match(more, /^↓ show \d+ more lines$/);
    await page.screenshot({ path: path.join(SHOTS, "write-card.png") });
    await card.getByRole("button", { name: "Write" }).click();
    await page.getByText("Done.", { exact: true }).waitFor();
    assert.equal(await readFile(file, "utf8"), next);
    const tool = page.locator(".ai-tool", { hasText: `write_file ${file}` });
    assert.equal(await tool.locator(".ai-tool__status").innerText(), "✓");
    await tool.getByRole("button", { name: "undo" }).click();
    // The undo goes through the write executor, which asks as any write does.
    await page.getByRole("group", { name: "Write confirmation" }).getByRole("button", { name: "Write" }).click();
    await waitFor("the old bytes back", async () => (await readFile(file, "utf8")) === old);
    await tool.locator(".ai-tool__status", { hasText: "↩" }).waitFor();
  });

  test("Cancel refuses a command, which is then refused without a card; Always allow is exact", async (t) => {
    const app = await openAgent(t);
    const page = app.page;
    const from = peer.log.length;
    sequence([
      plan(call("r1", "run_command", { command: "touch /tmp/tesmoro-refused" })),
      plan(call("r2", "run_command", { command: "touch /tmp/tesmoro-refused" })),
      plan(textAnswer(["Understood, stopped."])),
    ]);
    await send(page, "touch it");
    const card = page.getByRole("group", { name: "Command confirmation" });
    await card.getByText("$ touch /tmp/tesmoro-refused").waitFor();
    await card.getByRole("button", { name: "Cancel" }).click();
    await page.getByText("Understood, stopped.").waitFor();
    assert.ok(await page.locator(".ai-tool .ai-tool__status", { hasText: "−" }).count() >= 1);
    const results = chat(from).at(-1).body.messages.filter((m) => m.role === "tool").map((m) => m.content);
    assert.match(results[0], /^User cancelled/);
    assert.ok(results[1] && results[1] !== results[0], results[1]); // refused from memory, with no card
    assert.equal(await card.count(), 0);

    sequence([
      plan(call("p1", "run_command", { command: "git push" })),
      plan(textAnswer(["Pushed."])),
      plan(call("p2", "run_command", { command: "git push --force" })),
    ]);
    await send(page, "push");
    await card.getByText("$ git push").waitFor();
    await card.getByRole("button", { name: "Always allow" }).click();
    await page.getByText("Pushed.").waitFor();
    await send(page, "force push");
    await card.getByText("$ git push --force").waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tesmoro.v2.agentSettings")));
    assert.deepEqual(stored.alwaysAllowedCommands, ["git push"]);

    // Stop during the card: the request ends, the card is refused (cancelled), no error line.
    await page.getByRole("button", { name: "Stop" }).click();
    await card.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.getByRole("textbox", { name: "Message" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Stop" }).count(), 0);
  });
});

describe("the send loop", () => {
  test("an answer that only announces work is recovered twice, then the repeated-intent notice", async (t) => {
    const app = await openAgent(t);
    const page = app.page;
    const from = peer.log.length;
    sequence([0, 1, 2].map(() => plan(textAnswer(["Let me check the logs…"]))));
    await send(page, "why is it slow");
    await page.getByText("Stopped because the model repeatedly ended with an intent to continue but did not produce verifiable progress.", { exact: false }).waitFor();
    const requests = chat(from);
    assert.equal(requests.length, 3);
    assert.match(requests[1].body.messages[0].content, /Follow-up:/);
  });

  test("ask_question shows one button per option and the click answers the tool; a fourth spawn is refused", async (t) => {
    const app = await openAgent(t);
    const page = app.page;
    const from = peer.log.length;
    const spawns = [1, 2, 3, 4].map((i) => ({ id: `s${i}`, name: "spawn_agent", args: JSON.stringify({ description: `Check part ${i}`, prompt: `task number ${i}` }) }));
    sequence([
      plan(call("q1", "ask_question", { question: "Which branch?", options: ["main", "dev"] })),
      plan(toolAnswer(spawns)),
      ...[1, 2, 3].map((i) => plan(textAnswer([`sub-agent ${i} finished`]))),
      plan(textAnswer(["All done."])),
    ]);
    await send(page, "do it");
    const box = page.getByRole("group", { name: "AI needs clarification" });
    await box.getByText("Which branch?").waitFor();
    await box.getByRole("button", { name: "dev" }).click();
    await page.getByText("All done.").waitFor().catch((e) => {
      const seen = chat(from).map((r) => r.body.messages.slice(-3).map((m) => `${m.role}:${String(m.content).slice(0, 80)}`).join(" | "));
      throw new Error(`${e.message}\n${seen.join("\n")}`);
    });
    const requests = chat(from);
    const toolResults = requests.at(-1).body.messages.filter((m) => m.role === "tool");
    assert.match(toolResults.find((m) => m.tool_call_id === "q1").content, /dev/);
    assert.equal(toolResults.find((m) => m.tool_call_id === "s4").content, "Error: sub-agent spawn limit reached for this turn.");
    const subRequests = requests.filter((r) => r.body.messages.some((m) => m.role === "user" && /task number [123]$/.test(m.content)));
    assert.equal(subRequests.length, 3);
    assert.match(toolResults.find((m) => m.tool_call_id === "s1").content, /"status": "completed"/);
  });
});

describe("provider failures", () => {
  test("a 500 in the middle of a tool batch: the next prompt's request has no unmatched tool call", async (t) => {
    const app = await openAgent(t);
    const page = app.page;
    const from = peer.log.length;
    const echo = (id, text) => ({ id, name: "run_command", args: JSON.stringify({ command: `echo ${text}` }) });
    sequence([
      plan(toolAnswer([echo("e1", "one"), echo("e2", "two")])),
      plan(toolAnswer([echo("e3", "three")])),
      plan({ status: 500, headers: { "content-type": "application/json", "x-should-retry": "false" }, body: JSON.stringify({ error: { message: "upstream failed" } }) }),
      plan(textAnswer(["Recovered."])),
    ]);
    await send(page, "run them");
    await page.getByRole("alert").waitFor();
    const failed = chat(from).at(-1).body.messages;
    assert.deepEqual(failed.filter((m) => m.role === "tool").map((m) => m.tool_call_id), ["e1", "e2", "e3"]);
    await send(page, "try again");
    // The strict peer refuses a request with a call left unanswered; this one got the scripted answer.
    await page.getByText("Recovered.").waitFor();
    assert.match(lastUserText(chat(from).at(-1).body), /try again$/);
    assert.equal(await page.getByRole("alert").count(), 0);
  });
});

describe("settings", () => {
  const toolResult = (request, id) => request.body.messages.find((m) => m.role === "tool" && m.tool_call_id === id)?.content ?? "";

  test("a deny rule, a 5k output limit and Accept edits set in Settings → Agent hold from the next request", { skip: throwawayUserSkip }, async (t) => {
    const app = await openAgent(t);
    const page = app.page;
    const log = await hostFile(sshd, "big.log", Array.from({ length: 3000 }, (_, i) => `line ${String(i).padStart(5, "0")} ${"x".repeat(20)}`).join("\n") + "\n");
    const target = path.join(sshd.passwordUser.home, "accepted.txt");
    const sent = () => peer.log.length;

    // The first request cuts at the default limit and then waits on a command card; the settings change
    // meanwhile, and every call after the card reads them.
    const from = sent();
    sequence([
      plan(call("b1", "run_command", { command: `cat ${log}` })),
      plan(call("r0", "run_command", { command: "touch tesmoro-marker" })),
      plan(call("p1", "run_command", { command: "git push origin main" })),
      plan(call("b2", "run_command", { command: `cat ${log}` })),
      plan(call("w1", "write_file", { file_path: target, content: "after\n" })),
      plan(textAnswer(["All done."])),
    ]);
    await send(page, "read, push and write");
    const card = page.getByRole("group", { name: "Command confirmation" });
    await card.getByText("$ touch tesmoro-marker").waitFor();
    const before = toolResult(chat(from).at(-1), "b1");
    assert.match(before, /\.\.\. \[\d+ chars truncated\] \.\.\./);

    // The panel stays open beside the Settings tab.
    await page.locator(".terminal-panel-host .xterm-screen").click();
    await page.keyboard.press("Control+Comma");
    await page.getByRole("tablist", { name: "Settings sections" }).getByRole("tab", { name: "Agent", exact: true }).click();
    await page.getByRole("button", { name: "Add rule" }).click();
    const rule = page.getByRole("group", { name: "Rule 1" });
    await rule.getByLabel("Rule action").selectOption("deny");
    await rule.getByLabel("Rule scope").selectOption("command_prefix");
    await rule.getByLabel("Rule value").click();
    await page.keyboard.type("git push");
    await page.getByRole("slider", { name: "Max Command Output" }).focus();
    await page.keyboard.press("Home");
    await page.getByLabel("Permission Mode").selectOption("accept_edits");
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tesmoro.v2.agentSettings")));
    assert.equal(stored.maxOutputChars, 5000);

    await card.getByRole("button", { name: "Run" }).click();
    await page.getByText("All done.").waitFor();
    const last = chat(from).at(-1);
    assert.match(toolResult(last, "p1"), /^Error: .*git push/);
    const cut = toolResult(last, "b2");
    const dropped = Number(/\.\.\. \[(\d+) chars truncated\] \.\.\./.exec(cut)?.[1]);
    assert.equal(cut.length - `\n\n... [${dropped} chars truncated] ...\n\n`.length, 8000, "cut at the 8,000 floor");
    assert.ok(before.length > cut.length + 10000, `the earlier cut kept ${before.length}`);
    assert.equal(await readFile(target, "utf8"), "after\n", toolResult(last, "w1"));
    assert.equal(await page.getByRole("group", { name: /confirmation$/ }).count(), 0);
    await page.screenshot({ path: path.join(SHOTS, "settings-afresh.png") });
  });
});
