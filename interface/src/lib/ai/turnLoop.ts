// One assistant turn: streamed requests in a loop until a final answer or a limit, with the context kept
// within the model's window, recovery from cut-off, empty and malformed answers, and tool calls run through
// the runner it is given.

import { readAgentSettings } from "../agentSettings/agentSettings";
import type { ApiMessage, ApiToolCall } from "./apiMessages";
import { normalizeOpenAIMessages } from "./apiMessages";
import {
  COMPACTION_FAILURE_LIMIT,
  GLOBAL_KEY,
  fetchApiMessageCompactionSummary,
  fileSection,
  getCompactionFailures,
  incrementCompactionFailures,
  microcompactApiMessages,
  setCompactionFailures,
} from "./compaction";
import { buildOpenAICompatMessages, trimToolOutput, type DisplayMsg } from "./conversation";
import { appendAgentRuntimeEvent } from "./diagnostics";
import { createDoomLoopDetector } from "./doomLoop";
import { addToSessionCost, getContextWindowForModel, providerBaseUrl, raisedOutputLimit, type ProviderId } from "./providers";
import { RETRY_MAX_ATTEMPTS, type QuerySource } from "./retry";
import { streamOpenAICompatOnce, systemMessageFor } from "./stream";
import type { LegacyToolDef } from "./tools/contract";
import { getRuntimeToolRegistry, isToolConcurrencySafe, isToolIdempotent, type ChatMode } from "./tools/registry";
import { delayBeforeNextIteration, dedupeToolRun, runToolsOrdered, type DedupeCache, type ToolRunner } from "./toolLoopSupport";
import { errorMessage, isAbortError, transport } from "./transport";

export type AgentStopReason = "completed" | "doom_loop" | "max_iterations" | "aborted";
export interface AgentLoopResult {
  text: string;
  appendedMessages: ApiMessage[];
  iterationsUsed: number;
  stopReason: AgentStopReason;
  hadToolCalls: boolean;
}

export const CONTEXT_FULL_TEXT = "Context window is full. Please start a new conversation.";
export const CONTENT_FILTER_TEXT = "The model declined to respond to this request (content policy).";
export const EMPTY_RESPONSE_TEXT = "Empty response received. Please try again.";
export const RESUME_TEXT =
  "Your previous response was cut off by the output limit. Resume directly where you stopped, without apology or recap, and split the remaining work into smaller pieces.";
export const ABORTED_TOOL_TEXT = "Request aborted by user";
export const OUTPUT_BUDGET_CHARS = 500000;
const OUTPUT_BUDGET_MARK = "[output budget exceeded]";
const MAX_LENGTH_RECOVERIES = 3;
const EMPTY_RETRY_WAIT_MS = 1000;
const IMAGE_PART_TOKENS = 1600;
export const POST_COMPACT_MAX_FILES = 5;
export const POST_COMPACT_MAX_CHARS_PER_FILE = 20000;
export const POST_COMPACT_MAX_TOTAL_CHARS = 200000;
export const MAX_OPENAI_COMPACTION_FAILURES = COMPACTION_FAILURE_LIMIT;
export const COMPACTED_HEADER_NO_SUMMARY =
  "[Earlier conversation context was compacted due to context window limits. Continue from the current state.]";

const chars4 = (n: number) => Math.ceil(n / 4);
// Estimates are memoised per request message; a message is never changed once in a list.
const messageEstimates = new WeakMap<ApiMessage, number>();

function messageEstimate(m: ApiMessage): number {
  const known = messageEstimates.get(m);
  if (known !== undefined) return known;
  let tokens = 4;
  if (typeof m.content === "string") tokens += chars4(m.content.length);
  else if (Array.isArray(m.content)) {
    for (const part of m.content as { type?: string; text?: unknown; content?: unknown }[]) {
      if (part.type === "image_url" || part.type === "image") tokens += IMAGE_PART_TOKENS;
      if (typeof part.text === "string") tokens += chars4(part.text.length);
      if (typeof part.content === "string") tokens += chars4(part.content.length);
    }
  }
  // Tool calls count too: a 500 KB write lives in its arguments.
  for (const call of m.tool_calls ?? []) tokens += chars4((call.function?.name ?? "").length + (call.function?.arguments ?? "").length);
  messageEstimates.set(m, tokens);
  return tokens;
}

export function estimateOpenAITokens(messages: readonly ApiMessage[], systemNote?: string | null): number {
  let tokens = systemNote != null ? chars4(systemNote.length) + 4 : 0;
  for (const m of messages) tokens += messageEstimate(m);
  return tokens;
}

interface ParsedCall {
  call: ApiToolCall;
  name: string;
  input: Record<string, unknown>;
  parseError: string | null;
}

function parseCall(call: ApiToolCall): ParsedCall {
  const raw = call.function.arguments;
  if (!raw || raw.trim() === "") return { call, name: call.function.name, input: {}, parseError: null };
  try {
    const value: unknown = JSON.parse(raw);
    const input = value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
    return { call, name: call.function.name, input, parseError: null };
  } catch (error) {
    return { call, name: call.function.name, input: {}, parseError: `Malformed tool input JSON: ${errorMessage(error)}. Raw fragment: ${raw.slice(0, 200)}` };
  }
}

/** Cuts outputs to the per-output limit, then to what is left of the response's budget. */
function budgetOutputs(outputs: readonly string[]): string[] {
  let left = OUTPUT_BUDGET_CHARS;
  return outputs.map((output) => {
    const trimmed = trimToolOutput(output);
    if (left <= 0) return OUTPUT_BUDGET_MARK;
    if (trimmed.length > left) {
      const cut = trimmed.slice(0, left) + "\n" + OUTPUT_BUDGET_MARK;
      left = 0;
      return cut;
    }
    left -= trimmed.length;
    return trimmed;
  });
}

export async function callOpenAICompat(
  baseUrl: string,
  model: string,
  apiKey: string,
  messages: readonly ApiMessage[],
  toolDefs: readonly LegacyToolDef[] | null,
  systemNote: string | null,
  onTextChunk: (chunk: string) => void,
  runTool: ToolRunner,
  signal?: AbortSignal | null,
  maxIterations = 8,
  onRateLimit?: () => void,
  onContextOverflow?: (messages: ApiMessage[]) => Promise<ApiMessage[] | null>,
  maxRetries = RETRY_MAX_ATTEMPTS,
  querySource: QuerySource = "foreground",
): Promise<AgentLoopResult> {
  const defs = toolDefs ?? [];
  const window = getContextWindowForModel(model);
  const microLimit = Math.floor(window * 0.25);
  const emergencyLimit = Math.max(0, window - 33000);
  const blockingLimit = window - 23000;
  const systemMessages = systemMessageFor(model, systemNote);
  let working: ApiMessage[] = [...messages];
  const detector = createDoomLoopDetector();
  const cache: DedupeCache = new Map();
  let lastText = "";
  let iterationsUsed = 0;
  let reactiveTried = false;
  let lengthRecoveries = 0;
  let limitRaised = false;
  let raisedLimit = 0;
  let hadToolError = false;
  // Messages this turn added, kept apart from the working list: a compaction replaces that list, and what
  // the turn said must still reach the stored conversation whole.
  const added: ApiMessage[] = [];
  const add = (message: ApiMessage) => {
    working.push(message);
    added.push(message);
  };
  const appended = () => [...added];
  const resetGuards = () => {
    reactiveTried = false;
    lengthRecoveries = 0;
  };
  const finish = (stopReason: AgentStopReason, text: string, hadToolCalls: boolean): AgentLoopResult => ({
    text,
    appendedMessages: appended(),
    iterationsUsed,
    stopReason,
    hadToolCalls,
  });
  const endEarly = (stopReason: AgentStopReason, text: string, hadToolCalls = true): AgentLoopResult => {
    if (text) add({ role: "assistant", content: text });
    return finish(stopReason, text, hadToolCalls);
  };

  for (let i = 0; i < maxIterations; ) {
    iterationsUsed = i + 1;
    await delayBeforeNextIteration(i, hadToolError, undefined, signal);
    if (signal?.aborted) return finish("aborted", lastText, false);
    hadToolError = false;

    let request = normalizeOpenAIMessages(working);
    if (estimateOpenAITokens(request, systemNote) > microLimit) request = normalizeOpenAIMessages(microcompactApiMessages(request));
    if (onContextOverflow && estimateOpenAITokens(request, systemNote) > emergencyLimit) {
      try {
        const replaced = await onContextOverflow(request);
        if (replaced) {
          working = [...replaced];
          request = normalizeOpenAIMessages(working);
        }
      } catch {
        // the handler's failures are not the turn's
      }
    }
    if (estimateOpenAITokens(request, systemNote) > blockingLimit) {
      // Reported as a completed answer, so no continuation turn follows a full window.
      return endEarly("completed", CONTEXT_FULL_TEXT, false);
    }

    let step;
    try {
      step = await streamOpenAICompatOnce(baseUrl, model, apiKey, request, defs, systemMessages, onTextChunk, signal, onRateLimit, limitRaised ? raisedLimit : 0, maxRetries, querySource);
    } catch (error) {
      if (isAbortError(error) || signal?.aborted) return finish("aborted", lastText, false);
      if (errorMessage(error).includes("CONTEXT_OVERFLOW") && !reactiveTried && onContextOverflow) {
        const replaced = await onContextOverflow(request);
        if (replaced) {
          working = [...replaced];
          reactiveTried = true;
          continue; // the same iteration again
        }
      }
      throw error;
    }

    lastText = step.text;
    if (step.inputTokens || step.outputTokens) addToSessionCost({ modelId: model, inputTokens: step.inputTokens, outputTokens: step.outputTokens });

    if (step.finishReason === "content_filter") {
      add({ role: "assistant", content: CONTENT_FILTER_TEXT });
      return finish("completed", CONTENT_FILTER_TEXT, false);
    }

    if (defs.length === 0 || step.toolCalls.length === 0) {
      if (step.finishReason === "length" && !limitRaised) {
        limitRaised = true;
        raisedLimit = raisedOutputLimit(model);
        i++;
        continue;
      }
      if (step.finishReason === "length" && lengthRecoveries < MAX_LENGTH_RECOVERIES) {
        lengthRecoveries++;
        if (step.text) add({ role: "assistant", content: step.text });
        add({ role: "user", content: RESUME_TEXT });
        i++;
        continue;
      }
      if (step.text === "" && step.finishReason !== "stop" && step.finishReason !== "end_turn" && i === 0) {
        await transport().sleep(EMPTY_RETRY_WAIT_MS, signal ?? undefined).catch(() => {});
        if (signal?.aborted) return finish("aborted", lastText, false);
        add({ role: "user", content: EMPTY_RESPONSE_TEXT });
        i++;
        continue;
      }
      resetGuards();
      if (step.text) add({ role: "assistant", content: step.text });
      return finish("completed", step.text, false);
    }

    resetGuards();
    const valid = step.toolCalls.filter((c) => c.id && c.function.name);
    if (valid.length === 0) {
      if (step.text) add({ role: "assistant", content: step.text });
      add({
        role: "user",
        content: `Your previous response held ${step.toolCalls.length} malformed tool call(s) with a missing id or name. Make a proper tool call, or answer in plain text.`,
      });
      i++;
      continue;
    }
    add({ role: "assistant", content: step.text || null, tool_calls: valid });
    const parsed = valid.map(parseCall);
    let detectorFired = false;
    const outputs = new Map<string, string>();
    const execute = async (p: ParsedCall): Promise<string> => {
      let output: string;
      if (p.parseError) {
        output = "Error: " + p.parseError;
        hadToolError = true;
      } else {
        const stop = detector.check(p.name, p.input);
        if (stop) {
          detectorFired = true;
          hadToolError = true;
          output = stop;
        } else {
          output = await dedupeToolRun(runTool, p.name, p.input, { toolCallId: p.call.id }, cache, isToolIdempotent);
          detector.recordResult(p.name, output, p.input);
        }
      }
      outputs.set(p.call.id, output);
      return output;
    };
    const ran = runToolsOrdered(parsed, execute, isToolIdempotent, isToolConcurrencySafe);
    const aborted = new Promise<"aborted">((resolve) => {
      if (signal?.aborted) resolve("aborted");
      signal?.addEventListener("abort", () => resolve("aborted"), { once: true });
    });
    const settled = await Promise.race([ran.then((r) => ({ results: r }), (e: unknown) => ({ error: e })), aborted]);
    if (settled === "aborted" || signal?.aborted) {
      const contents = budgetOutputs(parsed.map((p) => outputs.get(p.call.id) ?? ABORTED_TOOL_TEXT));
      parsed.forEach((p, k) => add({ role: "tool", tool_call_id: p.call.id, content: outputs.has(p.call.id) ? contents[k] : ABORTED_TOOL_TEXT }));
      return finish("aborted", lastText, true);
    }
    if ("error" in settled) throw settled.error;
    const contents = budgetOutputs(settled.results);
    parsed.forEach((p, k) => {
      if (contents[k].startsWith("Error:")) hadToolError = true;
      add({ role: "tool", tool_call_id: p.call.id, content: contents[k] });
    });
    if (detectorFired) return endEarly("doom_loop", lastText);
    i++;
  }
  return endEarly("max_iterations", lastText);
}

export interface ProviderCallParams {
  chatMode: ChatMode;
  activeProvider: ProviderId;
  providerModelId: string;
  apiKey: string;
  buildMsgs: DisplayMsg[];
  system: string | null;
  iterCap: number;
  agentSessionId: string | null;
  askFileSessionId: string | null;
  askRunCommandAvailable: boolean;
  appendAssistantChunk: (chunk: string) => void;
  runTool: ToolRunner;
  abortSignal?: AbortSignal;
  onRateLimit?: () => void;
  conversationId?: string;
  onCompacted?: (summary: string, keptCount: number) => void;
}

export interface RuntimeProviderOutcome extends AgentLoopResult {
  meta: { provider: ProviderId; modelId: string };
}

export function buildRuntimeMessageEnvelope(envelope: { provider: ProviderId; messages: readonly DisplayMsg[]; system: string | null }) {
  return { provider: envelope.provider, messages: buildOpenAICompatMessages(envelope.messages), system: envelope.system };
}

const RETRIES_BY_POLICY = { never: 0, safe_once: 3, safe_twice: 10 } as const;

function recentlyReadFiles(messages: readonly ApiMessage[]): { path: string; content: string }[] {
  const reads: { path: string; content: string }[] = [];
  for (let i = 0; i < messages.length; i++) {
    const m = messages[i];
    for (const call of m.role === "assistant" ? (m.tool_calls ?? []) : []) {
      if (call.function.name !== "read_file") continue;
      let path = "";
      try {
        const args = JSON.parse(call.function.arguments || "{}") as { file_path?: unknown };
        path = typeof args.file_path === "string" ? args.file_path : "";
      } catch {
        path = "";
      }
      if (!path) continue;
      for (let j = i + 1; j < messages.length && messages[j].role !== "assistant"; j++) {
        if (messages[j].role === "tool" && messages[j].tool_call_id === call.id) {
          const content = messages[j].content;
          reads.push({ path, content: typeof content === "string" ? content : "" });
          break;
        }
      }
    }
  }
  const files: { path: string; content: string }[] = [];
  const seen = new Set<string>();
  let total = 0;
  for (const read of reads.reverse()) {
    if (seen.has(read.path)) continue;
    seen.add(read.path);
    if (files.length >= POST_COMPACT_MAX_FILES) break;
    const content = read.content.length > POST_COMPACT_MAX_CHARS_PER_FILE ? read.content.slice(0, POST_COMPACT_MAX_CHARS_PER_FILE) + "\n[truncated]" : read.content;
    if (total + content.length > POST_COMPACT_MAX_TOTAL_CHARS) break;
    total += content.length;
    files.push({ path: read.path, content });
  }
  return files;
}

/** The provider loop's overflow handler: a summary of the working messages plus the last few, paired. */
export function createOverflowHandler(options: {
  provider: ProviderId;
  modelId: string;
  apiKey: string;
  signal?: AbortSignal;
  conversationId?: string;
  onCompacted?: (summary: string, keptCount: number) => void;
}): (messages: ApiMessage[]) => Promise<ApiMessage[] | null> {
  const key = options.conversationId || GLOBAL_KEY;
  return async (messages) => {
    if (messages.length <= 8 || getCompactionFailures(key) >= MAX_OPENAI_COMPACTION_FAILURES) return null;
    const summary = await fetchApiMessageCompactionSummary(options.provider, options.modelId, options.apiKey, messages, options.signal);
    if (summary === null) incrementCompactionFailures(key);
    else setCompactionFailures(key, 0);
    const keep = Math.max(6, Math.floor(messages.length * 0.15));
    let kept = messages.slice(messages.length - keep);
    for (;;) {
      const head = kept[0];
      if (!head) break;
      if (head.role === "tool") {
        kept = kept.slice(1);
        continue;
      }
      if (head.role === "assistant" && head.tool_calls?.length) {
        const later = new Set(kept.slice(1).filter((m) => m.role === "tool").map((m) => m.tool_call_id));
        if (head.tool_calls.some((c) => !later.has(c.id))) {
          kept = kept.slice(1);
          continue;
        }
      }
      break;
    }
    if (kept.length === 0) return null;
    const files = fileSection(recentlyReadFiles(messages));
    const header = summary
      ? `This session continues from an earlier conversation that ran out of context. The summary below covers the earlier part of the conversation.\n\n${summary}${files}`
      : COMPACTED_HEADER_NO_SUMMARY + files;
    options.onCompacted?.(summary ?? header, kept.length);
    return [{ role: "user", content: header }, ...kept];
  };
}

function failureReason(message: string): "rate_limit" | "auth" | "overload" | "network" | "error" {
  const m = message.toLowerCase();
  if (m.includes("rate") || m.includes("429")) return "rate_limit";
  if (["auth", "unauthorized", "401", "api key"].some((s) => m.includes(s))) return "auth";
  if (["overload", "capacity", "529"].some((s) => m.includes(s))) return "overload";
  if (["network", "fetch", "socket", "econn"].some((s) => m.includes(s))) return "network";
  return "error";
}

export function recordProviderFailure(failure: { provider: ProviderId; modelId: string; conversationId?: string; reason: ReturnType<typeof failureReason>; detail: string }): void {
  appendAgentRuntimeEvent({
    type: "provider",
    provider: failure.provider,
    modelId: failure.modelId,
    status: failure.reason,
    detail: failure.detail.slice(0, 240),
    conversationId: failure.conversationId,
  });
}

export function normalizeProviderOutcome(provider: ProviderId, modelId: string, result: AgentLoopResult, conversationId?: string): RuntimeProviderOutcome {
  appendAgentRuntimeEvent({ type: "provider", provider, modelId, status: "success", conversationId });
  return { ...result, meta: { provider, modelId } };
}

export async function runProviderOnce(params: ProviderCallParams): Promise<RuntimeProviderOutcome> {
  const registry = getRuntimeToolRegistry({
    provider: params.activeProvider,
    chatMode: params.chatMode,
    agentSessionId: params.agentSessionId,
    askFileSessionId: params.askFileSessionId,
    askRunCommandAvailable: params.askRunCommandAvailable,
  });
  const { messages } = buildRuntimeMessageEnvelope({ provider: params.activeProvider, messages: params.buildMsgs, system: params.system });
  let policy: keyof typeof RETRIES_BY_POLICY = "safe_once";
  try {
    policy = readAgentSettings(transport().pageHost()).agentRuntime.retryPolicy;
  } catch {
    policy = "safe_once";
  }
  const overflow = createOverflowHandler({
    provider: params.activeProvider,
    modelId: params.providerModelId,
    apiKey: params.apiKey,
    signal: params.abortSignal,
    conversationId: params.conversationId,
    onCompacted: params.onCompacted,
  });
  try {
    const result = await callOpenAICompat(
      providerBaseUrl(params.activeProvider),
      params.providerModelId,
      params.apiKey,
      messages,
      registry?.defs ?? null,
      params.system,
      params.appendAssistantChunk,
      params.runTool,
      params.abortSignal,
      params.iterCap,
      params.onRateLimit,
      overflow,
      RETRIES_BY_POLICY[policy] ?? 3,
      "foreground",
    );
    return normalizeProviderOutcome(params.activeProvider, params.providerModelId, result, params.conversationId);
  } catch (error) {
    const message = errorMessage(error);
    if (!isAbortError(error)) {
      recordProviderFailure({ provider: params.activeProvider, modelId: params.providerModelId, conversationId: params.conversationId, reason: failureReason(message), detail: message });
    }
    throw error;
  }
}
