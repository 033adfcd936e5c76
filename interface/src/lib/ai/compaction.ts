// Context compaction: model-written summaries of older messages, the per-conversation circuit breaker, and
// micro-compaction of old tool results in a request.

import type { ApiMessage } from "./apiMessages";
import {
  type CompactionDisplayMsg,
  type DisplayMsg,
  estimateMessageTokens,
  userMessageApiText,
} from "./conversation";
import { appendAgentRuntimeEvent } from "./diagnostics";
import { chatCompletionsUrl, getContextWindowForModel, providerBaseUrl, type ProviderId } from "./providers";
import { fetchWithRetry } from "./retry";
import { randomId } from "../randomId";

export const OUTPUT_RESERVE_TOKENS = 20000;
export const AUTO_COMPACT_BUFFER_TOKENS = 13000;
export const MIN_KEEP_MESSAGES = 6;
export const MAX_KEEP_MESSAGES = 20;
export const COMPACTION_MODEL = "gpt-4o-mini";
export const COMPACTION_FAILURE_LIMIT = 3;
export const OLD_TOOL_RESULT_CLEARED = "[Old tool result content cleared]";
const SUMMARY_ATTEMPTS = 3;
const ATTEMPT_TIMEOUT_MS = 30000;
const REQUEST_TIMEOUT_MS = 28000;
const MICRO_KEEP_RESULTS = 8;
const MICRO_SPARED_TOOLS = new Set(["think", "ask_question", "remember_session_note", "spawn_agent"]);
const REINJECT_FILES = 5;
const REINJECT_CHARS_PER_FILE = 15000;
const REINJECT_TOTAL_CHARS = 150000;
export const GLOBAL_KEY = "__global__";

const failures = new Map<string, number>();
export const getCompactionFailures = (key: string) => failures.get(key) ?? 0;
export function incrementCompactionFailures(key: string): number {
  const n = getCompactionFailures(key) + 1;
  failures.set(key, n);
  return n;
}
export const setCompactionFailures = (key: string, n: number) => void failures.set(key, n);
export const resetCompactionCircuitBreaker = (key: string) => void failures.delete(key);
export function resetDisplayLayerCompactionCircuitBreaker(conversationId?: string): void {
  if (conversationId) failures.delete(conversationId);
  else failures.clear();
}
export function readCompactionCircuitBreakerState(conversationId?: string) {
  const n = getCompactionFailures(conversationId || GLOBAL_KEY);
  return { active: n >= COMPACTION_FAILURE_LIMIT, consecutiveFailures: n, threshold: COMPACTION_FAILURE_LIMIT };
}

export function needsCompaction(messages: readonly DisplayMsg[], thresholdPercent = 0, modelId?: string): boolean {
  const total = messages.reduce((n, m) => n + estimateMessageTokens(m), 0);
  const window = modelId ? getContextWindowForModel(modelId) : 80000;
  if (thresholdPercent > 0) return total > (window * Math.min(thresholdPercent, 99)) / 100;
  return total > window - OUTPUT_RESERVE_TOKENS - AUTO_COMPACT_BUFFER_TOKENS;
}

const SUMMARY_PROMPT = `You write a summary of a conversation between a user and an AI assistant working on remote servers, so that the work can continue after the earlier part is dropped.
Respond with text only. Do not call any tool (not run_command, read_file, write_file or any other).
First write an <analysis> block: walk the conversation chronologically — each request, the approach taken, the decisions, file names, code, edits, errors and their fixes, and the user's feedback — and check your summary for accuracy.
Then write a <summary> block with these numbered sections:
1. Primary Request and Intent
2. Key Technical Concepts
3. Files and Code Sections
4. Errors and fixes
5. Problem Solving
6. All user messages
7. Pending Tasks
8. Current Work
9. Optional Next Step (only when in line with the user's latest explicit request; quote where the work stopped)
Example:
<analysis>
[your chronological walk-through]
</analysis>
<summary>
1. Primary Request and Intent: ...
...
9. Optional Next Step: ...
</summary>
Remember: do not call any tool.`;
const NO_TOOLS_TRAILER = "\n\nNo tools are available. Reply only with the structured summary.";

export function formatCompactSummary(content: string): string {
  let text = content.replace(/<analysis>[\s\S]*?<\/analysis>/, "").trim();
  text = text.replace(/<summary>([\s\S]*?)<\/summary>/, (_m, inner: string) => "Summary:\n" + inner.trim());
  return text.replace(/\n{2,}/g, "\n\n").trim();
}

export function msgToText(message: DisplayMsg): string {
  switch (message.kind) {
    case "user": {
      const text = userMessageApiText(message);
      const images = (message.attachments ?? []).map(() => "[image omitted for compaction]");
      const body = [text, ...images].filter((t) => t !== "").join("\n");
      return body ? "User: " + body : "";
    }
    case "assistant":
      return message.content ? "Assistant: " + message.content : "";
    case "tool": {
      const out = message.output.length > 500 ? message.output.slice(0, 500) + "… [truncated]" : message.output;
      return `Tool(${message.command}): ${out}`;
    }
    case "compaction":
      return "[Previous summary]: " + message.summary;
  }
}

type Block = { type: string; text?: string; content?: unknown; name?: string; input?: unknown; [k: string]: unknown };

export function stripImagesFromApiMessages(messages: readonly ApiMessage[]): ApiMessage[] {
  const image = { type: "text", text: "[image omitted for compaction]" };
  const strip = (block: Block): Block => {
    if (block.type === "image" || block.type === "image_url") return image;
    if (block.type === "document") return { type: "text", text: "[document omitted for compaction]" };
    if (block.type === "tool_result" && Array.isArray(block.content)) {
      return { ...block, content: (block.content as Block[]).map((b) => (b.type === "image" || b.type === "image_url" ? image : b)) };
    }
    return block;
  };
  return messages.map((m) => (Array.isArray(m.content) ? { ...m, content: (m.content as Block[]).map(strip) as ApiMessage["content"] } : m));
}

function apiMessagesText(messages: readonly ApiMessage[]): string {
  const lines: string[] = [];
  for (const m of stripImagesFromApiMessages(messages)) {
    if (typeof m.content === "string") {
      if (m.content.trim()) lines.push(`${m.role}: ${m.content.trim()}`);
    } else if (Array.isArray(m.content)) {
      for (const block of m.content as Block[]) {
        if (block.type === "text" && typeof block.text === "string" && block.text.trim()) lines.push(`${m.role}: ${block.text.trim()}`);
        else if (block.type === "tool_result" && typeof block.content === "string" && block.content !== OLD_TOOL_RESULT_CLEARED) {
          lines.push(`tool_result: ${block.content.slice(0, 300)}`);
        } else if (block.type === "tool_use") lines.push(`tool_use(${block.name}): ${JSON.stringify(block.input ?? {}).slice(0, 200)}`);
      }
    }
    if (Array.isArray(m.parts)) {
      for (const part of m.parts as Block[]) if (typeof part.text === "string" && part.text.trim()) lines.push(`${m.role}: ${part.text.trim()}`);
    }
  }
  return lines.join("\n\n");
}

async function requestSummary(provider: ProviderId, apiKey: string, conversation: string, signal?: AbortSignal, extra?: string): Promise<string | null> {
  if (provider !== "openai" && provider !== "openrouter") return null;
  if (!conversation.trim()) return null;
  const system = SUMMARY_PROMPT + (extra ? "\n\nAdditional instructions for this summary: " + extra : "") + NO_TOOLS_TRAILER;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  const onAbort = () => controller.abort();
  signal?.addEventListener("abort", onAbort, { once: true });
  try {
    const response = await fetchWithRetry(
      chatCompletionsUrl(providerBaseUrl(provider)),
      {
        method: "POST",
        headers: { authorization: `Bearer ${apiKey}`, "content-type": "application/json" },
        body: JSON.stringify({
          model: COMPACTION_MODEL,
          max_tokens: 4096,
          messages: [
            { role: "system", content: system },
            { role: "user", content: "Summarize this conversation:\n\n" + conversation },
          ],
        }),
        signal: controller.signal,
      },
      2,
      undefined,
      "background",
    );
    const json = (await response.json()) as { choices?: { message?: { content?: unknown } }[] };
    const content = json.choices?.[0]?.message?.content;
    return typeof content === "string" && content ? formatCompactSummary(content) : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}

export function fetchCompactionSummary(provider: ProviderId, _modelId: string, apiKey: string, messages: readonly DisplayMsg[], signal?: AbortSignal, extra?: string) {
  const text = messages.map(msgToText).filter((t) => t !== "").join("\n\n");
  return requestSummary(provider, apiKey, text, signal, extra);
}

export function fetchApiMessageCompactionSummary(provider: ProviderId, _modelId: string, apiKey: string, messages: readonly ApiMessage[], signal?: AbortSignal) {
  return requestSummary(provider, apiKey, apiMessagesText(messages), signal);
}

function score(m: DisplayMsg): number {
  if (m.kind === "tool") {
    if (m.status === "error") return 100;
    if (m.toolName === "write_file" || m.toolName === "Write") return 90;
    if (m.toolName === "read_file" || m.toolName === "Read") return 80;
    return 20;
  }
  if (m.kind === "user") return 70;
  if (m.kind === "assistant") return m.toolCalls?.length ? 60 : 40;
  return 20;
}

export function postCompactCleanup(messages: readonly DisplayMsg[]): DisplayMsg[] {
  const callIds = new Set(messages.flatMap((m) => (m.kind === "assistant" ? (m.toolCalls ?? []).map((c) => c.id) : [])));
  let list = messages.filter((m) => !(m.kind === "tool" && m.toolCallId && !callIds.has(m.toolCallId)));
  list = list.filter((m) => !(m.kind === "assistant" && !m.content.trim() && !m.toolCalls?.length));
  let start = 0;
  while (start < list.length && list[start].kind === "tool") start++;
  list = list.slice(start);
  const out: DisplayMsg[] = [];
  for (const m of list) {
    const last = out[out.length - 1];
    if (last?.kind === "user" && m.kind === "user") out[out.length - 1] = { ...last, content: last.content + "\n" + m.content };
    else if (last?.kind === "assistant" && m.kind === "assistant") {
      out[out.length - 1] = { ...last, content: last.content + "\n" + m.content, toolCalls: [...(last.toolCalls ?? []), ...(m.toolCalls ?? [])] };
    } else out.push(m);
  }
  return out;
}

function reinjectedFiles(summarised: readonly DisplayMsg[]): { path: string; content: string }[] {
  const files: { path: string; content: string }[] = [];
  const seen = new Set<string>();
  let total = 0;
  for (let i = summarised.length - 1; i >= 0 && files.length < REINJECT_FILES; i--) {
    const m = summarised[i];
    if (m.kind !== "tool" || m.status !== "approved" || (m.toolName !== "read_file" && m.toolName !== "Read")) continue;
    const path = m.toolInput?.file_path;
    if (typeof path !== "string" || !path || seen.has(path)) continue;
    seen.add(path);
    const content = m.output.length > REINJECT_CHARS_PER_FILE ? m.output.slice(0, REINJECT_CHARS_PER_FILE) + "\n[truncated — file exceeded per-file token limit]" : m.output;
    if (total + content.length > REINJECT_TOTAL_CHARS) break;
    total += content.length;
    files.push({ path, content });
  }
  return files;
}

export function fileSection(files: readonly { path: string; content: string }[]): string {
  if (files.length === 0) return "";
  return "\n\n---\nRecently accessed files (re-injected post-compaction):\n\n" + files.map((f) => `### ${f.path}\n\`\`\`\n${f.content}\n\`\`\``).join("\n\n");
}

/** Where the kept part begins: the newest max(6, min(2 × high-value, 20)) messages, moved forward to a user
 *  or plain assistant message. */
export function compactionSplit(messages: readonly DisplayMsg[]): number {
  const high = messages.filter((m) => score(m) >= 80).length;
  const keep = Math.max(MIN_KEEP_MESSAGES, Math.min(2 * high, MAX_KEEP_MESSAGES));
  let split = Math.max(0, messages.length - keep);
  while (split < messages.length) {
    const m = messages[split];
    if (m.kind === "user" || (m.kind === "assistant" && !m.toolCalls?.length)) break;
    split++;
  }
  return split;
}

export async function compactConversation(
  messages: readonly DisplayMsg[],
  provider: ProviderId,
  modelId: string,
  apiKey: string,
  signal?: AbortSignal,
  thresholdPercent = 0,
  setActivity?: (text: string | null) => void,
  windowModelId?: string,
  extraInstructions?: string,
  conversationId?: string,
): Promise<DisplayMsg[] | null> {
  if (!needsCompaction(messages, thresholdPercent, windowModelId)) return null;
  const key = conversationId || GLOBAL_KEY;
  if (getCompactionFailures(key) >= COMPACTION_FAILURE_LIMIT) {
    appendAgentRuntimeEvent({ type: "compaction", action: "skipped", detail: "circuit breaker active", conversationId });
    return null;
  }
  const split = compactionSplit(messages);
  const summarised = messages.slice(0, split);
  const kept = messages.slice(split);
  if (summarised.length < 3) return null;
  setActivity?.("Compacting conversation…");
  let summary: string | null = null;
  let input = summarised;
  try {
    for (let attempt = 0; attempt < SUMMARY_ATTEMPTS && summary === null; attempt++) {
      summary = await Promise.race([
        fetchCompactionSummary(provider, modelId, apiKey, input, signal, extraInstructions),
        new Promise<null>((resolve) => setTimeout(() => resolve(null), ATTEMPT_TIMEOUT_MS)),
      ]);
      if (summary === null) {
        if (input.length <= 10) break;
        input = input.slice(10);
      }
    }
  } finally {
    setActivity?.(null);
  }
  if (summary === null) {
    incrementCompactionFailures(key);
    appendAgentRuntimeEvent({ type: "compaction", action: "failed", detail: `provider=${provider}`, conversationId });
    return null;
  }
  setCompactionFailures(key, 0);
  const files = reinjectedFiles(summarised);
  const message: CompactionDisplayMsg = {
    id: randomId(),
    kind: "compaction",
    summary: summary + fileSection(files),
    omittedCount: summarised.length,
    triggerReason: thresholdPercent > 0 ? `threshold-pct:${thresholdPercent}` : `token-buffer:${AUTO_COMPACT_BUFFER_TOKENS}`,
    sourceProvider: provider,
  };
  appendAgentRuntimeEvent({
    type: "compaction",
    action: "success",
    detail: `omitted=${summarised.length};provider=${provider};reinjectedFiles=${files.length}`,
    conversationId,
  });
  return postCompactCleanup([message, ...kept]);
}

/** Clears all but the newest 8 tool results of a request, keeping every call paired with its result. */
export function microcompactApiMessages(messages: readonly ApiMessage[]): ApiMessage[] {
  const names = new Map<string, string>();
  for (const m of messages) for (const c of m.role === "assistant" ? (m.tool_calls ?? []) : []) names.set(c.id, c.function.name);
  const toolIndexes = messages.flatMap((m, i) => (m.role === "tool" ? [i] : []));
  if (toolIndexes.length === 0) return [...messages];
  const clear = new Set(toolIndexes.slice(0, Math.max(0, toolIndexes.length - MICRO_KEEP_RESULTS)));
  let cleared = 0;
  const out = messages.map((m, i) => {
    if (!clear.has(i) || m.content === OLD_TOOL_RESULT_CLEARED) return m;
    if (MICRO_SPARED_TOOLS.has(names.get(m.tool_call_id ?? "") ?? "")) return m;
    cleared++;
    return { ...m, content: OLD_TOOL_RESULT_CLEARED };
  });
  if (cleared > 0) appendAgentRuntimeEvent({ type: "compaction", action: "skipped", detail: `micro-compact cleared ${cleared} tool result(s)` });
  return out;
}

