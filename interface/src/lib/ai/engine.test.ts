import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { compactionSplit, formatCompactSummary, microcompactApiMessages, needsCompaction } from "./compaction";
import {
  buildOpenAICompatMessages,
  conversationTitleFor,
  pruneConversationMessages,
  trimToolOutput,
  type DisplayMsg,
} from "./conversation";
import { createDoomLoopDetector } from "./doomLoop";
import { scriptTransport, sseResponse, textEvents, toolEvents } from "./testSupport";
import { estimateTokenCount, warmupTokenEncoder } from "./tokens";
import { getRuntimeToolRegistry, getToolDefsForMode, isToolConcurrencySafe, validateToolInput } from "./tools/registry";
import { toOpenAITools } from "./tools/contract";
import { effectiveCommandTimeout } from "./tools/definitions";
import { callOpenAICompat, CONTEXT_FULL_TEXT, estimateOpenAITokens, RESUME_TEXT } from "./turnLoop";

// Building the encoder's tables takes seconds on a loaded machine; the panel does it once at start-up too.
beforeAll(() => warmupTokenEncoder(), 60000);

let restore: (() => void) | null = null;
afterEach(() => {
  restore?.();
  restore = null;
});

describe("tool registry", () => {
  const registry = (o: Partial<Parameters<typeof getRuntimeToolRegistry>[0]>) =>
    getRuntimeToolRegistry({ provider: "openai", chatMode: "agent", agentSessionId: null, askFileSessionId: null, askRunCommandAvailable: false, ...o });

  it("an agent request carries 43 definitions; ask without a terminal has no run_command; chat none", () => {
    const agent = registry({ agentSessionId: "s" })!.defs;
    expect(agent).toHaveLength(43);
    const bash = agent.find((d) => d.name === "Bash")!;
    const run = agent.find((d) => d.name === "run_command")!;
    expect([bash.parameters, bash.required]).toEqual([run.parameters, run.required]);
    expect(bash.description).toBe("Runtime-compatible Bash tool. Maps to Tesmoro run_command.");
    const ask = registry({ chatMode: "ask", askFileSessionId: "f" })!.defs.map((d) => d.name);
    expect(ask.slice(0, 7)).toEqual(["list_directory", "read_file", "Read", "glob_files", "Glob", "grep_files", "Grep"]);
    expect(ask).not.toContain("Bash");
    expect(registry({ chatMode: "chat", agentSessionId: "s" })).toBeNull();
  });

  it("renders array elements and records so that what the schema advertises is what it accepts", () => {
    const wire = toOpenAITools(getToolDefsForMode("agent").concat(registry({ agentSessionId: "s" })!.defs.filter((d) => d.name === "TodoWrite" || d.name === "ask_question")));
    const params = (name: string) => (wire.find((w) => (w.function as { name: string }).name === name)!.function as { parameters: Record<string, any> }).parameters;
    expect(params("TodoWrite").properties.todos.items).toEqual({
      type: "object",
      properties: { content: { type: "string" }, status: { type: "string", enum: ["pending", "in_progress", "completed"] }, activeForm: { type: "string" } },
      required: ["content", "status", "activeForm"],
    });
    expect(params("ask_question").properties.answers.type).toBe("object");
    expect(params("run_command").properties.timeout.type).toBe("string");
    expect(params("read_file")).toMatchObject({ required: ["file_path"], additionalProperties: false });
  });

  it.each([
    ["read_file", { file_path: "/a", offset: 0 }, "Offset must be a positive integer (1-based)."],
    ["read_file", { file_path: 7 }, /^Validation error for "read_file": .+ \(at file_path\)$/],
    ["nope", {}, null],
    ["run_command", { command: "ls", timeout: "90000" }, null],
    ["run_command", { command: "ls", timeout: 700000 }, "Timeout must be between 1000 and 600000ms."],
    ["remove_file", { file_path: " /etc/ " }, "Cannot remove critical system path: /etc"],
    ["fetch_url", { url: "http://[::1]:80/", prompt: "p" }, "Fetching private/localhost URLs is not allowed: ::1"],
    ["web_search", { query: "zz", allowed_domains: ["a"], blocked_domains: ["b"] }, "Error: Cannot specify both allowed_domains and blocked_domains in the same request"],
    ["read_file", { file_path: "/a", extra: true }, null],
  ])("%s %j → %s", (name, input, expected) => {
    const got = validateToolInput(name, input);
    if (expected instanceof RegExp) expect(got).toMatch(expected);
    else expect(got).toBe(expected);
  });

  it("answers the concurrency question and the command time limit", () => {
    expect([isToolConcurrencySafe("run_command"), isToolConcurrencySafe("read_file"), isToolConcurrencySafe("TodoWrite")]).toEqual([false, true, false]);
    expect([effectiveCommandTimeout(0), effectiveCommandTimeout("90000"), effectiveCommandTimeout(undefined)]).toEqual([120000, 90000, 120000]);
  });
});

describe("conversation messages", () => {
  const user = (content: string): DisplayMsg => ({ kind: "user", content });
  it("converts interrupted tool batches with placeholders and a compaction before a user image as one message", () => {
    const api = buildOpenAICompatMessages([
      { kind: "compaction", summary: "S", omittedCount: 4 },
      { kind: "user", content: "look", attachments: [{ id: "i", name: "a.png", mimeType: "image/png", dataUrl: "data:image/png;base64,AA" }] },
      { kind: "assistant", content: "", toolCalls: [{ id: "1", name: "think", input: {} }, { id: "2", name: "read_file", input: { file_path: "/x" } }] },
      { kind: "tool", command: "", output: "r1", status: "approved", toolCallId: "1" },
      { kind: "tool", command: "", output: "orphan", status: "approved", toolCallId: "9" },
    ]);
    expect(api[0]).toEqual({
      role: "user",
      content: [
        { type: "text", text: "[CONVERSATION SUMMARY — 4 earlier messages condensed]\nS\n\nlook" },
        { type: "image_url", image_url: { url: "data:image/png;base64,AA" } },
      ],
    });
    expect(api.slice(2).map((m) => [m.tool_call_id, m.content])).toEqual([
      ["1", "r1"],
      ["9", "orphan"],
      ["2", "[Tool result missing — conversation interrupted]"],
    ]);
  });

  it("prunes to the budget from the newest unit back, keeping a smaller older unit", () => {
    const big = (n: number) => user("x".repeat(4 * n)); // runs without whitespace count a token per four characters
    const units = [big(70000), big(5000), big(20000)];
    const { messages, omitted } = pruneConversationMessages(units);
    expect([messages.length, omitted]).toEqual([2, true]);
    expect(messages[0]).toBe(units[1]);
  });

  it("titles and cuts long tool output", () => {
    expect(conversationTitleFor([user("x".repeat(40) + "  yz" + "w".repeat(8))])).toBe("x".repeat(40) + "…");
    const out = trimToolOutput("a".repeat(25000) + "b\n".repeat(5000) + "c".repeat(25000));
    expect(out).toContain("\n\n... [5001 lines / 10000 chars truncated] ...\n\n");
    expect(out.length).toBe(50000 + "\n\n... [5001 lines / 10000 chars truncated] ...\n\n".length);
  });
});

describe("estimates and compaction", () => {
  it("a long run without whitespace is counted by length, fast", () => {
    const t0 = performance.now();
    expect(estimateTokenCount("x".repeat(50000))).toBe(12500);
    expect(performance.now() - t0).toBeLessThan(1000);
    expect(estimateTokenCount("  ")).toBe(0);
    expect(estimateTokenCount("hello world")).toBe(2);
  });

  it("request estimates count tool-call arguments and images", () => {
    const write = { role: "assistant", content: null, tool_calls: [{ id: "1", type: "function" as const, function: { name: "write_file", arguments: "x".repeat(500000) } }] };
    expect(estimateOpenAITokens([write])).toBe(4 + Math.ceil((10 + 500000) / 4));
    expect(estimateOpenAITokens([{ role: "user", content: [{ type: "image_url", image_url: { url: "data:" } }] }], "abcd")).toBe(5 + 4 + 1600);
  });

  it("the threshold is the window less 33,000 tokens, or the capped percentage", () => {
    const one = (tokens: number): DisplayMsg[] => [{ kind: "compaction", summary: "x".repeat((tokens - 20) * 4 - 0), omittedCount: 1 }];
    expect(needsCompaction(one(95000), 0, "gpt-4o")).toBe(false);
    expect(needsCompaction(one(95001), 0, "gpt-4o")).toBe(true);
    expect(needsCompaction(one(126800), 150, "gpt-4o")).toBe(true);
  });

  it("keeps at most 20 messages however many reads a long agent conversation has", () => {
    const long: DisplayMsg[] = [];
    for (let i = 0; i < 40; i++) {
      long.push({ kind: "user", content: `q${i}` });
      long.push({ kind: "assistant", content: "", toolCalls: [{ id: `c${i}`, name: "read_file", input: {} }] });
      long.push({ kind: "tool", command: "", output: "o", status: i === 0 ? "error" : "approved", toolName: "read_file", toolCallId: `c${i}` });
    }
    expect(long.length - compactionSplit(long)).toBeLessThanOrEqual(20);
    const plain: DisplayMsg[] = Array.from({ length: 10 }, (_, i) => (i % 2 ? { kind: "assistant", content: "a" } : { kind: "user", content: "u" }));
    expect(compactionSplit(plain)).toBe(4);
  });

  it("formats summaries and clears old tool results except spared tools", () => {
    expect(formatCompactSummary("<analysis>a</analysis>\n<summary>\n  S\n\n\n\nT </summary>")).toBe("Summary:\nS\n\nT");
    const calls = Array.from({ length: 10 }, (_, i) => ({ id: `${i}`, type: "function" as const, function: { name: i === 0 ? "think" : "read_file", arguments: "{}" } }));
    const list = [{ role: "assistant", content: null, tool_calls: calls }, ...calls.map((c) => ({ role: "tool", tool_call_id: c.id, content: "data" }))];
    const out = microcompactApiMessages(list).slice(1).map((m) => m.content);
    expect(out.slice(0, 3)).toEqual(["data", "[Old tool result content cleared]", "data"]);
  });
});

describe("doom-loop detector", () => {
  it("lets test → edit → test → edit → test run, and stops back-to-back repeats", () => {
    const d = createDoomLoopDetector((name) => name === "edit");
    const run = (name: string, input: object, output = "ok") => {
      const stop = d.check(name, input);
      if (!stop) d.recordResult(name, output, input);
      return stop;
    };
    for (let i = 0; i < 3; i++) {
      expect(run("test", { t: 1 })).toBeNull();
      expect(run("edit", { e: i })).toBeNull();
    }
    const repeat = createDoomLoopDetector(() => false);
    repeat.check("test", { t: 1 });
    repeat.check("test", { t: 1 });
    expect(repeat.check("test", { t: 1 })).toMatch(/^Error: repeated call detected — tool "test" called 3 times with identical input\./);
    const failing = createDoomLoopDetector(() => false);
    for (let i = 0; i < 3; i++) failing.recordResult("x", "Error: boom");
    expect(failing.check("y", {})).toMatch(/^Error: 3 consecutive tool calls have failed\. Last error: "Error: boom"/);
  });
});

describe("turn loop", () => {
  const run = (tools: Record<string, string> = {}) => (name: string) => Promise.resolve(tools[name] ?? `ran ${name}`);
  const loop = (messages = [{ role: "user", content: "q" }], defs = getToolDefsForMode("agent"), model = "gpt-4o", runner = run()) =>
    callOpenAICompat("http://p", model, "k", messages, defs, "sys", () => {}, runner);

  it("cut-off answers: one raised limit, three resumes, then the answer stands", async () => {
    const s = scriptTransport([1, 2, 3, 4, 5].map(() => sseResponse(textEvents("part", "length"))));
    restore = s.restore;
    const r = await loop();
    expect(r.stopReason).toBe("completed");
    expect(s.requests.map((q) => q.body!.max_tokens)).toEqual([undefined, 16384, 16384, 16384, 16384]);
    expect(s.requests[2].body!.messages).toContainEqual({ role: "user", content: RESUME_TEXT });
  });

  it("drops calls without an id, reports malformed arguments, and stops on the third identical call", async () => {
    const s = scriptTransport([
      sseResponse([...toolEvents([{ id: "a", name: "think", args: '{"thought":"t"}' }, { id: "", name: "think", args: "{}" }])]),
      sseResponse(toolEvents([{ id: "b", name: "think", args: "{bad" }])),
      sseResponse(toolEvents([{ id: "c", name: "think", args: '{"thought":"t"}' }])),
      sseResponse(toolEvents([{ id: "d", name: "think", args: '{"thought":"t"}' }])),
    ]);
    restore = s.restore;
    const r = await loop();
    expect(r.stopReason).toBe("doom_loop");
    const tools = r.appendedMessages.filter((m) => m.role === "tool");
    expect(r.appendedMessages[0].tool_calls!.map((c) => c.id)).toEqual(["a"]);
    expect(tools[1].content).toMatch(/^Error: Malformed tool input JSON: .+\. Raw fragment: \{bad$/);
    expect(tools[3].content).toMatch(/^Error: repeated call detected/);
  });

  it("ends at the blocking limit with the context-full text as a completed answer", async () => {
    const s = scriptTransport([]);
    restore = s.restore;
    const r = await loop([{ role: "user", content: "x".repeat(4 * 120000) }], [], "gpt-4o");
    expect([r.text, r.stopReason, s.requests.length]).toEqual([CONTEXT_FULL_TEXT, "completed", 0]);
  });

  it("budgets the outputs of one response to 500,000 characters", async () => {
    const s = scriptTransport([
      sseResponse(toolEvents(Array.from({ length: 12 }, (_, i) => ({ id: `c${i}`, name: "think", args: `{"thought":"${i}"}` })))),
      sseResponse(textEvents("done")),
    ]);
    restore = s.restore;
    const r = await loop(undefined, undefined, undefined, () => Promise.resolve("y".repeat(300000)));
    const lengths = r.appendedMessages.filter((m) => m.role === "tool").map((m) => String(m.content).length);
    expect(lengths.slice(0, 10).reduce((a, b) => a + b, 0)).toBeLessThanOrEqual(500000 + 30);
    expect(r.appendedMessages.filter((m) => m.role === "tool").at(-1)!.content).toBe("[output budget exceeded]");
  });
});

describe("turn loop after an overflow", () => {
  it("the appended messages are what the turn added, although compaction replaced the working list", async () => {
    const s = scriptTransport([
      new Response('{"error":{"message":"prompt is too long"}}', { status: 400 }),
      sseResponse(toolEvents([{ id: "t1", name: "think", args: '{"thought":"x"}' }])),
      sseResponse(textEvents("final")),
    ]);
    restore = s.restore;
    const input = Array.from({ length: 12 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", content: `m${i}` }));
    input.push({ role: "user", content: "last" });
    const overflow = async (list: { role: string }[]) => [{ role: "user", content: "summary" }, ...list.slice(-6)];
    const r = await callOpenAICompat("http://p", "gpt-4o", "k", input, getToolDefsForMode("agent"), null, () => {}, () => Promise.resolve("thought"), null, 8, undefined, overflow as never);
    expect(r.appendedMessages.map((m) => m.role)).toEqual(["assistant", "tool", "assistant"]);
    expect(r.appendedMessages.at(-1)!.content).toBe("final");
    expect(s.requests[1].body!.messages).toHaveLength(7);
  });
});

describe("conversation compaction", () => {
  it("summarises a long agent conversation down to the kept tail; a provider without summaries counts a failure", async () => {
    const { compactConversation, getCompactionFailures, resetDisplayLayerCompactionCircuitBreaker } = await import("./compaction");
    resetDisplayLayerCompactionCircuitBreaker();
    const long: DisplayMsg[] = [];
    for (let i = 0; i < 30; i++) {
      long.push({ kind: "user", content: `q${i}` });
      long.push({ kind: "assistant", content: "", toolCalls: [{ id: `c${i}`, name: "read_file", input: { file_path: `/f${i % 3}` } }] });
      long.push({ kind: "tool", command: "", output: `content ${i}`, status: "approved", toolName: "read_file", toolInput: { file_path: `/f${i % 3}` }, toolCallId: `c${i}` });
    }
    const s = scriptTransport([new Response(JSON.stringify({ choices: [{ message: { content: "<summary>S</summary>" } }] }))]);
    restore = s.restore;
    const out = (await compactConversation(long, "openai", "gpt-4o", "k", undefined, 1, undefined, "gpt-4o", undefined, "conv"))!;
    expect(out[0]).toMatchObject({ kind: "compaction", omittedCount: long.length - (out.length - 1), triggerReason: "threshold-pct:1", sourceProvider: "openai" });
    expect(out.length - 1).toBeLessThanOrEqual(20);
    expect((out[0] as { summary: string }).summary).toMatch(/^Summary:\nS\n\n---\nRecently accessed files \(re-injected post-compaction\):\n\n### \/f/);
    expect(s.requests[0].body).toMatchObject({ model: "gpt-4o-mini", max_tokens: 4096 });
    expect(await compactConversation(long, "anthropic", "claude-sonnet-4-6", "k", undefined, 1, undefined, undefined, undefined, "conv2")).toBeNull();
    expect(getCompactionFailures("conv2")).toBe(1);
  });
});
