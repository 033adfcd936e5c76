import { afterEach, describe, expect, it } from "vitest";
import { normalizeOpenAIMessages } from "./apiMessages";
import {
  addToSessionCost,
  buildProviders,
  cappedMaxTokens,
  formatSessionCost,
  getContextWindowForModel,
  providerBaseUrl,
  raisedOutputLimit,
  resetSessionCost,
  saveOpenRouterModels,
} from "./providers";
import { fetchWithRetry, PROVIDER_OVERLOADED, retryDelay } from "./retry";
import { consumeSseStream } from "./sse";
import { buildStreamBody, streamOpenAICompatOnce } from "./stream";
import { scriptTransport, sseResponse, textEvents } from "./testSupport";
import { memoryPageHost } from "../pageStorage";

let restore: (() => void) | null = null;
afterEach(() => {
  restore?.();
  restore = null;
});
const status = (code: number, headers: Record<string, string> = {}, body = "x") => new Response(body, { status: code, headers });

describe("catalogue", () => {
  it.each([
    ["o1-mini", 65536, 65536],
    ["openai/gpt-4o", 65536, 65536],
    ["gpt-4o", 65536, 16384],
    ["gpt-4o-mini", 99999, 16384],
  ])("max_tokens for %s asked %i is %i", (model, asked, sent) => expect(cappedMaxTokens(model, asked)).toBe(sent));

  it.each([
    ["gpt-4o", 16384],
    ["gpt-5.5", 65536],
    ["mystery", 16384],
  ])("the raised limit of %s is %i", (model, limit) => expect(raisedOutputLimit(model)).toBe(limit));

  it.each([
    ["Claude-Sonnet-4-6", 200000],
    ["gpt-4.1-mini", 1047576],
    ["gpt-4-0613", 8192],
    ["meta-llama/llama-3.3-70b-instruct", 128000],
    ["unknown", 128000],
  ])("the window of %s is %i", (model, window) => expect(getContextWindowForModel(model)).toBe(window));

  it("formats the session cost by size", () => {
    resetSessionCost();
    expect(formatSessionCost()).toBe("");
    addToSessionCost({ modelId: "gpt-4o-mini", inputTokens: 1000, outputTokens: 400 }); // 0.00039
    expect(formatSessionCost()).toBe("<$0.001");
    resetSessionCost();
    addToSessionCost({ modelId: "unknown", inputTokens: 7800, outputTokens: 0 }); // fallback 3.00 → 0.0234
    expect(formatSessionCost()).toBe("$0.023");
    addToSessionCost({ modelId: "claude-opus-4-7", inputTokens: 0, outputTokens: 20000 }); // +1.5
    expect(formatSessionCost()).toBe("$1.52");
    resetSessionCost();
  });

  it("an emptied OpenRouter list shows the defaults again; a stored base replaces the built-in one", () => {
    const host = memoryPageHost({ "tesmoro.aiProviderEndpoints": JSON.stringify({ anthropic: "http://127.0.0.1:9/anthropic/v1/", openai: "ftp://x" }) });
    saveOpenRouterModels([], host);
    expect(host.events).toEqual(["tesmoro-openrouter-models-changed"]);
    expect(buildProviders(host).openrouter.models.map((m) => m.id)).toHaveLength(3);
    expect(providerBaseUrl("anthropic", host)).toBe("http://127.0.0.1:9/anthropic/v1");
    expect(providerBaseUrl("openai", host)).toBe("https://api.openai.com/v1");
  });
});

describe("request body", () => {
  it("reasoning models get a developer message, reasoning effort and no tool choice", () => {
    const defs = [{ name: "think", description: "d", parameters: {}, required: [], idempotent: true, mutative: false }];
    const o3 = buildStreamBody("o3-mini", [{ role: "user", content: "q" }], defs, [{ role: "developer", content: "s" }], 65536);
    expect(Object.keys(o3)).toEqual(["model", "messages", "stream", "stream_options", "max_tokens", "reasoning_effort", "tools"]);
    expect(o3.max_tokens).toBe(65536);
    const gpt = buildStreamBody("gpt-4o", [], defs, []);
    expect(gpt.tool_choice).toBe("auto");
    expect(buildStreamBody("gpt-4o", [], [], [])).not.toHaveProperty("tools");
  });

  it("normalises neighbours, empty assistants and leading roles", () => {
    expect(
      normalizeOpenAIMessages([
        { role: "assistant", content: "stray" },
        { role: "user", content: "a" },
        { role: "user", content: [{ type: "text", text: "b" }] },
        { role: "assistant", content: " " },
        { role: "assistant", content: "ok" },
      ]),
    ).toEqual([
      { role: "user", content: [{ type: "text", text: "a" }, { type: "text", text: "b" }] },
      { role: "assistant", content: "ok" },
    ]);
    expect(normalizeOpenAIMessages([{ role: "user", content: "a" }, { role: "user", content: "b" }])).toEqual([{ role: "user", content: "a\n\nb" }]);
  });
});

describe("events", () => {
  const collect = async (parts: (string | Uint8Array)[]) => {
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        for (const p of parts) c.enqueue(typeof p === "string" ? new TextEncoder().encode(p) : p);
        c.close();
      },
    });
    const events: { event: string; data: string }[] = [];
    await consumeSseStream(new Response(body), (e) => void events.push(e));
    return events;
  };

  it.each([
    ["pairs without blank lines", ["event: a\ndata: 1\nevent: b\ndata: 2\n\n"], [["a", "1"], ["b", "2"]]],
    ["data lines joined", ["data: x\ndata:y\n\n"], [["", "x\ny"]]],
    ["CRLF split between chunks", ["data: 1\r", "\n\r\ndata: 2\r\n\r\n"], [["", "1"], ["", "2"]]],
    ["a remainder without a blank line", ["data: last"], [["", "last"]]],
    ["comments and empty data", [": ping\n\ndata:\n\n"], []],
    ["a character split between chunks", [new Uint8Array([0x64, 0x61, 0x74, 0x61, 0x3a, 0x20, 0xc3]), new Uint8Array([0xbc, 0x0a, 0x0a])], [["", "ü"]]],
  ])("%s", async (_name, parts, expected) => {
    expect((await collect(parts as (string | Uint8Array)[])).map((e) => [e.event, e.data])).toEqual(expected);
  });

  it("a response without a body fails with the empty-response text", async () => {
    await expect(consumeSseStream(new Response(null), () => {})).rejects.toThrow("Stream response body is null - provider returned empty response");
  });
});

describe("retries", () => {
  it("retry-after decides the wait, capped at 32 s; else exponential", () => {
    expect(retryDelay(0, "3")).toBe(3000);
    expect(retryDelay(0, "120")).toBe(32000);
    const s = scriptTransport([]);
    restore = s.restore;
    expect([retryDelay(0), retryDelay(3), retryDelay(9)]).toEqual([500, 4000, 32000]);
  });

  it("three 529s in a row are overload, a 503 between them restarts the count", async () => {
    let s = scriptTransport([status(529), status(529), status(503), status(529), status(529), status(200)]);
    restore = s.restore;
    await expect(fetchWithRetry("http://p/x", {}, 10)).resolves.toHaveProperty("status", 200);
    restore();
    s = scriptTransport([status(529), status(529), status(529), status(200)]);
    restore = s.restore;
    await expect(fetchWithRetry("http://p/x", {}, 10)).rejects.toThrow(PROVIDER_OVERLOADED);
    restore();
    s = scriptTransport([status(529), status(200)]);
    restore = s.restore;
    await expect(fetchWithRetry("http://p/x", {}, 10, undefined, "background")).rejects.toThrow(PROVIDER_OVERLOADED);
  });

  it.each([
    [400, "Error: prompt is too long: 9 > 8", "CONTEXT_OVERFLOW: Error: prompt is too long: 9 > 8"],
    [400, "input length and max_tokens exceed context limit", "CONTEXT_OVERFLOW: input length and max_tokens exceed context limit"],
    [401, "bad key", "401: bad key"],
    [403, "no", "PERMISSION_DENIED: no"],
    [404, "gone", "404: gone"],
  ])("status %i with %j raises %j at once", async (code, body, message) => {
    const s = scriptTransport([status(code, {}, body), status(200)]);
    restore = s.restore;
    await expect(fetchWithRetry("http://p/x", {}, 10)).rejects.toThrow(message);
    expect(s.requests).toHaveLength(1);
  });

  it("a 429 waits its retry-after and tells the interface; long waits are sliced", async () => {
    let calls = 0;
    const s = scriptTransport([status(429, { "retry-after": "3" }), status(429, { "retry-after": "20" }), status(200)]);
    restore = s.restore;
    await fetchWithRetry("http://p/x", {}, 10, () => calls++);
    expect(s.waits).toEqual([3000, 5000, 5000, 5000, 5000]);
    expect(calls).toBe(2 + 3);
  });

  it("unattended mode honours long retry-after waits and never gives up on 529; background ignores retry-after", async () => {
    const unattended = { "tesmoro.v2.agentSettings": JSON.stringify({ agentRuntime: { unattendedMode: true } }) };
    let s = scriptTransport([status(429, { "retry-after": "900" }), ...Array.from({ length: 5 }, () => status(529)), status(200)], unattended);
    restore = s.restore;
    await expect(fetchWithRetry("http://p/x", {}, 0)).resolves.toHaveProperty("status", 200);
    expect(s.waits.slice(0, 120).reduce((a, b) => a + b, 0)).toBeGreaterThanOrEqual(600000);
    restore();
    s = scriptTransport([status(503, { "retry-after": "9" }), status(503), status(503), status(200)]);
    restore = s.restore;
    await expect(fetchWithRetry("http://p/x", {}, 10, undefined, "background")).rejects.toThrow(/^503: x$/);
    expect(s.waits).toEqual([500, 1000]);
  });

  it("a cut stream restarts with empty state; a bad event is not restarted", async () => {
    let sent = 0;
    const cut = () =>
      new Response(
        new ReadableStream({
          pull(c) {
            if (sent++ === 0) c.enqueue(new TextEncoder().encode(`data: ${JSON.stringify(textEvents("par")[0])}\n\n`));
            else c.error(new TypeError("Failed to fetch: transfer closed"));
          },
        }),
      );
    const s = scriptTransport([cut, sseResponse(textEvents("whole")), sseResponse(["not json"])]);
    restore = s.restore;
    const chunks: string[] = [];
    const result = await streamOpenAICompatOnce("http://p", "gpt-4o", "k", [{ role: "user", content: "q" }], [], [], (c) => chunks.push(c));
    expect([result.text, result.finishReason, chunks]).toEqual(["whole", "stop", ["par", "whole"]]);
    expect(s.waits).toEqual([500]);
    await expect(streamOpenAICompatOnce("http://p", "gpt-4o", "k", [], [], [], () => {})).rejects.toThrow(SyntaxError);
    expect(s.requests).toHaveLength(3);
  });

  it("tool deltas: index order of first appearance, the first id kept, fragments joined", async () => {
    const s = scriptTransport([
      sseResponse([
        { choices: [{ delta: { tool_calls: [{ index: 1, id: "b", function: { name: "re", arguments: '{"a"' } }] } }] },
        { choices: [{ delta: { tool_calls: [{ index: 0, id: "a", function: { name: "think" } }] } }] },
        { choices: [{ delta: { tool_calls: [{ index: 1, id: "other", function: { name: "ad", arguments: ":1}" } }] } }] },
        { usage: { prompt_tokens: 5 } },
        "[DONE]",
      ]),
    ]);
    restore = s.restore;
    const r = await streamOpenAICompatOnce("http://p", "gpt-4o", "k", [], [], [], () => {});
    expect(r.toolCalls.map((c) => [c.id, c.function.name, c.function.arguments])).toEqual([
      ["b", "read", '{"a":1}'],
      ["a", "think", ""],
    ]);
    expect([r.inputTokens, r.outputTokens]).toEqual([5, 0]);
  });
});
