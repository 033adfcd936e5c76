// The assistant's engine in Chromium against the loopback provider peer, through the headless host's HTTP
// facility: streamed chunks, the request body, tool round trips, retries and restarts, overflow and
// cut-off recovery, aborts, provider addresses and malformed streams.

import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startProviderPeer, textAnswer, toolAnswer } from "../peers/ai-provider/peer.mjs";
import { launchBrowser } from "./support/browser.mjs";
import { startRelay } from "./support/relay.mjs";
import { interfaceDist } from "./support/app.mjs";
import { signedInHome } from "./support/account.mjs";

const WAIT_MS = 30_000;
const ENDPOINTS_KEY = "tesmoro.aiProviderEndpoints";
const SETTINGS_KEY = "tesmoro.v2.agentSettings";
const KEYS = { openai: "sk-test-openai", anthropic: "sk-ant-test", openrouter: "sk-or-test" };

// The 29 tools with their 14 aliases, in the order an agent request lists them.
const AGENT_TOOL_NAMES = [
  "list_directory", "run_command", "Bash", "remove_file", "read_file", "Read", "read_terminal_screen", "glob_files", "Glob",
  "grep_files", "Grep", "str_replace", "Edit", "write_file", "Write", "spawn_agent", "Agent", "web_search", "WebSearch",
  "fetch_url", "WebFetch", "read_agents_file", "get_linter_errors", "remember_session_note", "ask_question", "AskUserQuestion",
  "think", "TodoWrite", "mcp_call", "MCP", "Sleep", "ToolSearch", "TaskCreate", "TaskGet", "TaskList", "TaskUpdate", "TaskOutput",
  "TaskStop", "KillShell", "ListMcpResources", "ListMcpResourcesTool", "ReadMcpResource", "ReadMcpResourceTool",
];

let scratch;
let distDir;
let browser;

// The run's built interface (the build's own under ctest): building it again here took minutes on a busy
// machine, most of this file's time limit.
before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), "tesmoro-e2e-ai-"));
  distDir = await interfaceDist();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (scratch) await rm(scratch, { recursive: true, force: true });
});

// A page of the real interface over its own headless host on a signed-in HOME, a peer of its own, keys stored
// with ai_keys_set and the provider addresses pointed at the peer.
async function openEngine(t, { strict = false, settings } = {}) {
  const peer = await startProviderPeer({ strict });
  const { home } = await signedInHome(t, { home: await mkdtemp(path.join(scratch, "home-")) });
  const relay = await startRelay({ home, pagesDir: distDir });
  const context = await browser.newContext();
  context.setDefaultTimeout(WAIT_MS);
  const page = await context.newPage();
  t.after(async () => {
    await context.close();
    await relay.close();
    await peer.close();
  });
  await page.goto(relay.url);
  await page.locator(".app-frame").waitFor({ timeout: WAIT_MS });
  await page.evaluate(
    async ({ bases, keys, endpointsKey, settingsKey, settings }) => {
      localStorage.setItem(endpointsKey, JSON.stringify(bases));
      if (settings) localStorage.setItem(settingsKey, JSON.stringify(settings));
      for (const [provider, key] of Object.entries(keys)) await window.api.aiKeys.set(provider, key);
    },
    { bases: peer.bases, keys: KEYS, endpointsKey: ENDPOINTS_KEY, settingsKey: SETTINGS_KEY, settings },
  );
  return { page, peer, relay };
}

const setSettings = (page, settings) => page.evaluate(({ key, settings }) => localStorage.setItem(key, JSON.stringify(settings)), { key: SETTINGS_KEY, settings });

// Runs one turn in the page with a minimal tool runner; answers what the page saw.
async function runTurn(page, request = {}, { abortOnChunk = false } = {}) {
  return page.evaluate(
    async ({ request, abortOnChunk }) => {
      const { runRuntimeTurn } = await window.__TESMORO_TEST__.ai();
      const runtime = window.api.aiRuntime;
      const chunks = [];
      const events = [];
      const tools = [];
      const off = runtime.onEvent((e) => events.push(e));
      const controller = new AbortController();
      const full = {
        conversationId: "conv-1",
        provider: "openai",
        modelId: "gpt-4o",
        chatMode: "chat",
        messages: [{ kind: "user", content: "hello" }],
        system: "You are terse.",
        iterCap: 8,
        agentSessionId: null,
        askFileSessionId: null,
        askRunCommandAvailable: false,
        ...request,
      };
      const outcome = { chunks, events, tools };
      try {
        outcome.result = await runRuntimeTurn(runtime, {
          request: full,
          runTool: async (name, input, meta) => {
            tools.push({ name, input, meta });
            return `ran ${name}`;
          },
          appendAssistantChunk: (chunk) => {
            chunks.push(chunk);
            if (abortOnChunk) controller.abort();
          },
          abortSignal: controller.signal,
        });
      } catch (error) {
        outcome.error = String(error?.message ?? error);
        outcome.errorName = error?.name;
      }
      // The turn's own end (turn_complete or turn_error), so no later event is missed.
      const turnId = events.find((e) => e.type === "status" && e.status === "starting")?.turnId;
      const deadline = Date.now() + 20000;
      while (!events.some((e) => e.turnId === turnId && (e.type === "turn_complete" || e.type === "turn_error")) && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      off();
      return outcome;
    },
    { request, abortOnChunk },
  );
}

const agentRequest = { chatMode: "agent", agentSessionId: "session-1" };

describe("provider stream through the host", () => {
  test("chunks arrive in order, the body keeps its member order, the key goes as bearer, the tools in registry order", async (t) => {
    const { page, peer } = await openEngine(t);
    peer.script(textAnswer(["Hel", "lo, ", "wörld", "!"]));
    const out = await runTurn(page, agentRequest);
    assert.equal(out.error, undefined);
    assert.deepEqual(out.chunks, ["Hel", "lo, ", "wörld", "!"]);
    assert.equal(out.result.text, out.chunks.join(""));
    assert.equal(out.result.stopReason, "completed");
    const [request] = peer.log;
    assert.equal(request.path, "/v1/chat/completions");
    assert.equal(request.headers.authorization, `Bearer ${KEYS.openai}`);
    assert.equal(request.headers["content-type"], "application/json");
    assert.deepEqual(Object.keys(JSON.parse(request.rawBody)), ["model", "messages", "stream", "stream_options", "tools", "tool_choice"]);
    assert.deepEqual(request.body.messages.map((m) => m.role), ["system", "user"]);
    assert.deepEqual(request.body.stream_options, { include_usage: true });
    assert.deepEqual(request.body.tools.map((d) => d.function.name), AGENT_TOOL_NAMES);
    const statuses = out.events.filter((e) => e.type === "status").map((e) => [e.status, e.detail]);
    assert.deepEqual(statuses.slice(0, 2), [["starting", "renderer_runtime"], ["running", "openai/gpt-4o"]]);
  });

  test("tool calls round-trip: deltas out of order with repeated ids, matched tool messages for a strict peer", async (t) => {
    const { page, peer } = await openEngine(t, { strict: true });
    peer.script(
      toolAnswer(
        [
          { id: "call_read", name: "read_file", args: '{"file_path":"/etc/hostname"}', repeatId: "call_other" },
          { id: "call_list", name: "list_directory", args: '{"path":"/tmp"}' },
        ],
        { order: [1, 0], split: 4 },
      ),
      textAnswer(["done"]),
    );
    const out = await runTurn(page, agentRequest);
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.result.text, "done");
    assert.deepEqual(out.tools.map((c) => [c.name, c.input, c.meta.toolCallId]), [
      ["list_directory", { path: "/tmp" }, "call_list"],
      ["read_file", { file_path: "/etc/hostname" }, "call_read"],
    ]);
    const second = peer.log[1].body.messages.slice(-3);
    assert.deepEqual(second[0].tool_calls.map((c) => [c.id, c.function.arguments]), [
      ["call_list", '{"path":"/tmp"}'],
      ["call_read", '{"file_path":"/etc/hostname"}'],
    ]);
    assert.deepEqual(second.slice(1).map((m) => [m.role, m.tool_call_id, m.content]), [
      ["tool", "call_list", "ran list_directory"],
      ["tool", "call_read", "ran read_file"],
    ]);
    const results = out.events.filter((e) => e.type === "tool_result").map((e) => [e.toolCallId, e.status]);
    assert.deepEqual(results.sort(), [["call_list", "resolved"], ["call_read", "resolved"]]);
  });
});

describe("retries and restarts", () => {
  test("a body cut mid-stream restarts once with the host's network text", async (t) => {
    const { page, peer } = await openEngine(t);
    peer.script({ events: [{ choices: [{ delta: { content: "part" } }] }, { delayMs: 30 }, { cut: true }] }, textAnswer(["whole"]));
    const out = await runTurn(page);
    assert.equal(out.error, undefined, out.error);
    assert.equal(peer.log.length, 2);
    assert.deepEqual(out.chunks, ["part", "whole"]);
    assert.equal(out.result.text, "whole");
    assert.ok(out.events.some((e) => e.type === "status" && e.detail === "rate_limit"));
  });

  test("529, 529, 503, 529 still succeeds; three 529s in a row are overload; retry-after 1 waits a second", async (t) => {
    const { page, peer } = await openEngine(t, { settings: { agentRuntime: { retryPolicy: "safe_twice" } } });
    const status = (code, headers = {}) => ({ status: code, headers: { "content-type": "application/json", "retry-after": "0", ...headers }, body: '{"error":{"message":"busy"}}' });
    peer.script(status(529), status(529), status(503), status(529), textAnswer(["ok"]));
    const mixed = await runTurn(page);
    assert.equal(mixed.error, undefined, mixed.error);
    assert.equal(mixed.result.text, "ok");
    assert.equal(peer.log.length, 5);

    peer.script(status(529), status(529), status(529), textAnswer(["never"]));
    const overloaded = await runTurn(page);
    assert.equal(overloaded.error, "PROVIDER_OVERLOADED: repeated 529 responses — provider is overloaded");
    assert.equal(peer.log.length, 8);
    peer.clear();

    const before = peer.log.length;
    peer.script(status(429, { "retry-after": "1" }), textAnswer(["late"]));
    const waited = await runTurn(page);
    assert.equal(waited.error, undefined, waited.error);
    const arrivals = peer.log.slice(before).map((r) => r.at);
    assert.equal(arrivals.length, 2);
    assert.ok(arrivals[1] - arrivals[0] >= 1000, `gap ${arrivals[1] - arrivals[0]} ms`);
  });
});

describe("recovery inside a turn", () => {
  test("a prompt-too-long answer brings the overflow summary and a compaction event", async (t) => {
    const { page, peer } = await openEngine(t);
    const history = [];
    for (let i = 0; i < 6; i++) history.push({ kind: "user", content: `question ${i}` }, { kind: "assistant", content: `answer ${i}` });
    history.push({ kind: "user", content: "the last question" });
    peer.script(
      { status: 400, headers: { "content-type": "application/json" }, body: '{"error":{"message":"prompt is too long: 250000 tokens > 200000 maximum"}}' },
      { status: 200, headers: { "content-type": "application/json" }, body: JSON.stringify({ choices: [{ message: { content: "<analysis>walk</analysis>\n<summary>\nEarlier: six questions.\n</summary>" } }] }) },
      textAnswer(["after compaction"]),
    );
    const out = await runTurn(page, { messages: history });
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.result.text, "after compaction");
    const [overflowed, summary, retried] = peer.log;
    assert.equal(overflowed.body.messages.length, 14);
    assert.equal(summary.body.model, "gpt-4o-mini");
    assert.equal(summary.body.stream, undefined);
    assert.equal(summary.headers.authorization, `Bearer ${KEYS.openai}`);
    const compaction = out.events.find((e) => e.type === "compaction");
    assert.equal(compaction.summary, "Summary:\nEarlier: six questions.");
    assert.equal(compaction.keptCount, 6);
    assert.match(retried.body.messages[1].content, /^This session continues[\s\S]*Summary:\nEarlier: six questions\.$/);
    assert.equal(retried.body.messages.length, 1 + 1 + 6);
  });

  test("finish reason length raises max_tokens without a new message; an abort during a stall ends aborted", async (t) => {
    const { page, peer } = await openEngine(t);
    peer.script(textAnswer(["cut "], { finish: "length" }), textAnswer(["whole answer"]));
    const out = await runTurn(page);
    assert.equal(out.error, undefined, out.error);
    assert.equal(out.result.text, "whole answer");
    assert.equal(peer.log[0].body.max_tokens, undefined);
    assert.equal(peer.log[1].body.max_tokens, 16384);
    assert.deepEqual(peer.log[1].body.messages, peer.log[0].body.messages);

    peer.script({ events: [{ choices: [{ delta: { content: "thinking" } }] }, { stall: true }] });
    const aborted = await runTurn(page, {}, { abortOnChunk: true });
    assert.equal(aborted.errorName, "AbortError");
    const kinds = aborted.events.map((e) => (e.type === "status" ? `status:${e.status}` : e.type));
    assert.ok(kinds.includes("status:aborted"));
    assert.ok(!kinds.includes("turn_error"), kinds.join(","));
    const complete = aborted.events.find((e) => e.type === "turn_complete");
    assert.equal(complete.result.stopReason, "aborted");
  });
});

describe("provider addresses", () => {
  test("Anthropic turns and titles go to the Anthropic base with the Anthropic key", async (t) => {
    const { page, peer } = await openEngine(t);
    peer.script(textAnswer(["hi from claude"]), { status: 200, headers: { "content-type": "application/json" }, body: '{"choices":[{"message":{"content":" Greeting Chat "}}]}' });
    const out = await runTurn(page, { provider: "anthropic", modelId: "claude-sonnet-4-6" });
    assert.equal(out.error, undefined, out.error);
    const title = await page.evaluate(async () => (await window.__TESMORO_TEST__.ai()).generateConversationTitle("anthropic", "claude-sonnet-4-6", "sk-ant-test", " hello there "));
    assert.equal(title, "Greeting Chat");
    assert.deepEqual(peer.log.map((r) => [r.path, r.headers.authorization]), [
      ["/anthropic/v1/chat/completions", `Bearer ${KEYS.anthropic}`],
      ["/anthropic/v1/chat/completions", `Bearer ${KEYS.anthropic}`],
    ]);
    assert.equal(peer.log[0].body.model, "claude-sonnet-4-6");
  });
});

describe("malformed streams and answers", () => {
  const content = (text) => JSON.stringify({ choices: [{ delta: { content: text } }] });
  const cases = [
    { name: "data that is not JSON", script: [{ events: [{ raw: "data: not json\n\n" }] }], error: /JSON/ },
    {
      name: "event pairs without blank lines",
      script: [{ events: [{ raw: `event: message\ndata: ${content("A")}\nevent: message\ndata: ${content("B")}\n\n` }, "[DONE]"] }],
      text: "AB",
    },
    { name: "CRLF line ends and comments", script: [{ ...textAnswer(["cr", "lf"]), crlf: true, events: [{ raw: ": keep-alive\r\n\r\n" }, ...textAnswer(["cr", "lf"]).events] }], text: "crlf" },
    {
      name: "a UTF-8 character split between chunks",
      script: [{ events: [{ bytes: [...Buffer.from('data: {"choices":[{"delta":{"content":"gr'), 0xc3] }, { delayMs: 40 }, { bytes: [0xbc, ...Buffer.from('n"}}]}\n\n')] }, "[DONE]"] }],
      text: "grün",
    },
    {
      name: "an empty 200 is retried once with the empty-response message",
      script: [{ status: 200, headers: { "content-type": "text/event-stream" }, body: "" }, textAnswer(["second try"])],
      text: "second try",
      // the two user messages in a row are merged by the request's normalisation
      check: (log) => assert.equal(log[1].body.messages.at(-1).content, "hello\n\nEmpty response received. Please try again."),
    },
    { name: "an HTML 500", script: [{ status: 500, headers: { "content-type": "text/html" }, body: "<html><body>boom</body></html>" }], error: /^500: <html><body>boom<\/body><\/html>$/ },
    {
      name: "x-should-retry false on a 500 is not retried",
      settings: { agentRuntime: { retryPolicy: "safe_once" } },
      script: [{ status: 500, headers: { "x-should-retry": "false" }, body: "no" }],
      error: /^500: no$/,
      requests: 1,
    },
    { name: "an error event", script: [{ events: [JSON.stringify({ error: { type: "overloaded_error", message: "Overloaded" } })] }], error: /^overloaded_error: Overloaded$/ },
  ];

  test("each case ends as its table says", async (t) => {
    const { page, peer } = await openEngine(t, { settings: { agentRuntime: { retryPolicy: "never" } } });
    for (const c of cases) {
      await setSettings(page, c.settings ?? { agentRuntime: { retryPolicy: "never" } });
      peer.clear();
      const from = peer.log.length;
      peer.script(...c.script);
      const out = await runTurn(page);
      const log = peer.log.slice(from);
      if (c.error) assert.match(out.error ?? "", c.error, `${c.name}: ${JSON.stringify(out.result)}`);
      else assert.equal(out.result?.text, c.text, `${c.name}: ${out.error}`);
      if (c.requests) assert.equal(log.length, c.requests, c.name);
      c.check?.(log);
    }
  });

  test("a request body over 64 MiB is refused by the host before anything is sent", async (t) => {
    const { page, peer } = await openEngine(t);
    const error = await page.evaluate(async () => {
      const { generateConversationTitle } = await window.__TESMORO_TEST__.ai();
      try {
        await generateConversationTitle("openai", "gpt-4o", "sk-test-openai", "a".repeat(64 * 1024 * 1024 + 1));
        return null;
      } catch (e) {
        return String(e?.message ?? e);
      }
    });
    assert.equal(error, "The request body is too large");
    assert.equal(peer.log.length, 0);
  });
});
