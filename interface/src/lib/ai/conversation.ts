// Display messages of a conversation and the operations on their lists: append, stream into, estimate,
// prune to a token budget, convert to and from request messages, title, and cut long tool output.

import { randomId } from "../randomId";
import type { ApiContentPart, ApiMessage } from "./apiMessages";
import type { ProviderId } from "./providers";
import { estimateTokenCount } from "./tokens";
import { displayCommandForClaudeTool, isClaudeSilentTool } from "./tools/compatNames";

export interface ImageAttachment {
  id: string;
  name: string;
  mimeType: string;
  dataUrl: string;
}
export interface DisplayToolCall {
  id: string;
  name: string;
  input: Record<string, unknown>;
}
export interface UserDisplayMsg {
  id?: string;
  kind: "user";
  content: string;
  attachments?: ImageAttachment[];
  injectedContext?: string;
  contextLabels?: string[];
}
export interface AssistantDisplayMsg {
  id?: string;
  kind: "assistant";
  content: string;
  toolCalls?: DisplayToolCall[];
  toolBatchSummary?: string;
}
export type ToolStatus = "approved" | "cancelled" | "error";
export interface ToolDisplayMsg {
  id?: string;
  kind: "tool";
  command: string;
  output: string;
  status: ToolStatus;
  sessionId?: string | null;
  fileDiff?: unknown;
  toolCallId?: string;
  toolName?: string;
  toolInput?: Record<string, unknown>;
  undoSnapshot?: { path: string; content: string | null };
  /** The write was put back by its undo. */
  undone?: boolean;
}
export interface CompactionDisplayMsg {
  id?: string;
  kind: "compaction";
  summary: string;
  omittedCount: number;
  triggerReason?: string;
  sourceProvider?: ProviderId;
}
export type DisplayMsg = UserDisplayMsg | AssistantDisplayMsg | ToolDisplayMsg | CompactionDisplayMsg;

export const MAX_DISPLAY_MESSAGES = 300;
export const MAX_CONTEXT_TOKENS = 80000;
export const MAX_TOOL_OUTPUT_CHARS = 50000;
const TITLE_MAX = 42;
const IMAGE_TOKENS = 1600;
export const MISSING_TOOL_RESULT = "[Tool result missing — conversation interrupted]";

function capped(list: DisplayMsg[]): DisplayMsg[] {
  return list.length > MAX_DISPLAY_MESSAGES ? list.slice(list.length - MAX_DISPLAY_MESSAGES) : list;
}
function withId<T extends DisplayMsg>(message: T): T {
  return message.id ? message : { ...message, id: randomId() };
}

export function appendDisplayMsg(list: readonly DisplayMsg[], message: DisplayMsg): DisplayMsg[] {
  return capped([...list, withId(message)]);
}

function lastAssistantIndex(list: readonly DisplayMsg[]): number {
  for (let i = list.length - 1; i >= 0; i--) if (list[i].kind === "assistant") return i;
  return -1;
}

export function appendToolMsgAfterLastAssistant(list: readonly DisplayMsg[], tool: ToolDisplayMsg): DisplayMsg[] {
  const at = lastAssistantIndex(list);
  const head = at < 0 ? [...list] : list.slice(0, at + 1);
  const empty: AssistantDisplayMsg = { id: randomId(), kind: "assistant", content: "" };
  return capped([...head, withId(tool), empty]);
}
export const insertToolMsgBeforeLastAssistant = appendToolMsgAfterLastAssistant;

export function updateLastAssistant(list: readonly DisplayMsg[], update: (old: string) => string): DisplayMsg[] {
  const at = lastAssistantIndex(list);
  if (at < 0) return capped([...list, withId({ kind: "assistant", content: update("") })]);
  const next = [...list];
  const old = next[at] as AssistantDisplayMsg;
  next[at] = { ...old, content: update(old.content) };
  return capped(next);
}

export function setAssistantToolBatchSummary(list: readonly DisplayMsg[], id: string, label: string): DisplayMsg[] {
  return list.map((m) => (m.kind === "assistant" && m.id === id ? { ...m, toolBatchSummary: label } : m));
}

export function userMessageApiText(message: UserDisplayMsg): string {
  return [message.injectedContext?.trim() ?? "", message.content.trim()].filter((t) => t !== "").join("\n\n");
}

// Estimates are memoised per message object: lists are rebuilt on every streamed chunk, messages are not.
const estimates = new WeakMap<DisplayMsg, number>();

export function estimateMessageTokens(message: DisplayMsg): number {
  const known = estimates.get(message);
  if (known !== undefined) return known;
  let tokens: number;
  switch (message.kind) {
    case "user":
      tokens = estimateTokenCount(userMessageApiText(message)) + IMAGE_TOKENS * (message.attachments?.length ?? 0);
      break;
    case "assistant":
      tokens = estimateTokenCount(message.content);
      for (const call of message.toolCalls ?? []) tokens += estimateTokenCount(JSON.stringify(call.input ?? {})) + 20;
      break;
    case "tool":
      tokens = estimateTokenCount(message.output) + estimateTokenCount(message.command) + 50;
      break;
    case "compaction":
      tokens = estimateTokenCount(message.summary) + 20;
      break;
  }
  estimates.set(message, tokens);
  return tokens;
}

export function compactionApiText(message: CompactionDisplayMsg): string {
  return `[CONVERSATION SUMMARY — ${message.omittedCount} earlier messages condensed]\n${message.summary}`;
}

function hasToolCalls(m: DisplayMsg): m is AssistantDisplayMsg & { toolCalls: DisplayToolCall[] } {
  return m.kind === "assistant" && (m.toolCalls?.length ?? 0) > 0;
}

function units(list: readonly DisplayMsg[]): DisplayMsg[][] {
  const out: DisplayMsg[][] = [];
  for (let i = 0; i < list.length; i++) {
    const m = list[i];
    if (m.kind === "tool") continue; // not after an assistant unit: dropped
    if (hasToolCalls(m)) {
      const unit: DisplayMsg[] = [m];
      while (i + 1 < list.length && list[i + 1].kind === "tool") unit.push(list[++i]);
      out.push(unit);
    } else {
      out.push([m]);
    }
  }
  return out;
}

/** The newest units that fit the history budget; a request never begins with an assistant or tool message. */
export function pruneConversationMessages(list: readonly DisplayMsg[]): { messages: DisplayMsg[]; omitted: boolean } {
  const all = units(list);
  if (all.length === 0) return { messages: [], omitted: false };
  let omitted = false;
  let sum = 0;
  const kept: DisplayMsg[][] = [];
  for (let i = all.length - 1; i >= 0; i--) {
    const cost = all[i].reduce((n, m) => n + estimateMessageTokens(m), 0);
    if (kept.length === 0 || sum + cost <= MAX_CONTEXT_TOKENS) {
      kept.unshift(all[i]);
      sum += cost;
    } else {
      omitted = true;
    }
  }
  const newest = all[all.length - 1];
  let flat = kept.flat();
  if (flat.length === 0) return { messages: [...newest], omitted: all.length > 1 };
  let start = 0;
  while (start < flat.length && flat[start].kind !== "user" && flat[start].kind !== "compaction") start++;
  if (start > 0) omitted = true;
  flat = flat.slice(start);
  if (flat.length === 0) return { messages: [...newest], omitted: true };
  return { messages: flat, omitted };
}

function userContent(message: UserDisplayMsg, prefix: string | null): string | ApiContentPart[] {
  const apiText = userMessageApiText(message);
  const joined = prefix === null ? apiText : apiText ? `${prefix}\n\n${apiText}` : prefix;
  // A stored conversation keeps no image data (see chatStorage): such an image is named in a text part instead.
  const images: ApiContentPart[] = (message.attachments ?? []).map((a) => (a.dataUrl
    ? { type: "image_url", image_url: { url: a.dataUrl } }
    : { type: "text", text: `[image ${a.name} not kept]` }));
  if (images.length === 0) return joined;
  if (prefix === null) return joined ? [...images, { type: "text", text: joined }] : images;
  return [{ type: "text", text: joined }, ...images];
}

export function buildOpenAICompatMessages(list: readonly DisplayMsg[]): ApiMessage[] {
  const out: ApiMessage[] = [];
  for (let i = 0; i < list.length; i++) {
    const m = list[i];
    if (m.kind === "user") {
      out.push({ role: "user", content: userContent(m, null) });
    } else if (m.kind === "compaction") {
      const next = list[i + 1];
      if (next?.kind === "user") {
        out.push({ role: "user", content: userContent(next, compactionApiText(m)) });
        i++;
      } else {
        out.push({ role: "user", content: compactionApiText(m) });
      }
    } else if (hasToolCalls(m)) {
      out.push({
        role: "assistant",
        content: m.content ? m.content : null,
        tool_calls: m.toolCalls.map((c) => ({ id: c.id, type: "function", function: { name: c.name, arguments: JSON.stringify(c.input ?? {}) } })),
      });
      const answered = new Set<string>();
      while (i + 1 < list.length && list[i + 1].kind === "tool") {
        const tool = list[++i] as ToolDisplayMsg;
        answered.add(tool.toolCallId ?? "");
        out.push({ role: "tool", tool_call_id: tool.toolCallId ?? "", content: tool.output });
      }
      for (const call of m.toolCalls) {
        if (!answered.has(call.id)) out.push({ role: "tool", tool_call_id: call.id, content: MISSING_TOOL_RESULT });
      }
    } else if (m.kind === "assistant") {
      out.push({ role: "assistant", content: m.content });
    }
    // a tool message not directly after an assistant with tool calls is skipped
  }
  return out;
}

function parseArguments(text: string): Record<string, unknown> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function toolStatusForOutput(output: string): ToolStatus {
  if (output.startsWith("Error:") || output.startsWith("Write verification failed")) return "error";
  if (output === "User cancelled the operation." || output.startsWith("User denied")) return "cancelled";
  return "approved";
}

export function appendedApiMessagesToDisplayMessages(messages: readonly ApiMessage[], provider: ProviderId): DisplayMsg[] {
  void provider;
  const out: DisplayMsg[] = [];
  for (const m of messages) {
    if (m.role === "assistant") {
      const calls = (m.tool_calls ?? [])
        .map((c) => ({ id: c.id, name: c.function.name, input: parseArguments(c.function.arguments) }))
        .filter((c) => !isClaudeSilentTool(c.name));
      const msg: AssistantDisplayMsg = { id: randomId(), kind: "assistant", content: typeof m.content === "string" ? m.content : "" };
      if (calls.length > 0) msg.toolCalls = calls;
      out.push(msg);
    } else if (m.role === "tool") {
      const output = typeof m.content === "string" ? m.content : "";
      out.push({ id: randomId(), kind: "tool", command: "", output, toolCallId: m.tool_call_id, status: toolStatusForOutput(output) });
    }
  }
  // Link each result to its call, then drop the results of silent tools.
  const callsById = new Map<string, { name: string; input: Record<string, unknown> }>();
  for (const m of messages) for (const c of m.role === "assistant" ? (m.tool_calls ?? []) : []) {
    if (!callsById.has(c.id)) callsById.set(c.id, { name: c.function.name, input: parseArguments(c.function.arguments) });
  }
  return out
    .map((m) => {
      if (m.kind !== "tool" || !m.toolCallId) return m;
      const call = callsById.get(m.toolCallId);
      return call ? { ...m, toolName: call.name, toolInput: call.input, command: displayCommandForClaudeTool(call.name, call.input) } : m;
    })
    .filter((m) => !(m.kind === "tool" && m.toolName !== undefined && isClaudeSilentTool(m.toolName)));
}

export function conversationTitleFor(list: readonly DisplayMsg[]): string {
  const first = list.find((m): m is UserDisplayMsg => m.kind === "user");
  let title = first?.content.trim() || first?.contextLabels?.[0] || "New chat";
  if (title.length > TITLE_MAX) title = title.slice(0, TITLE_MAX).replace(/\s+$/, "") + "…";
  return title;
}

export function trimToolOutput(output: string): string {
  if (output.length <= MAX_TOOL_OUTPUT_CHARS) return output;
  const half = MAX_TOOL_OUTPUT_CHARS / 2;
  const middle = output.slice(half, output.length - half);
  const lines = middle.split("\n").length;
  const removed = output.length - MAX_TOOL_OUTPUT_CHARS;
  return `${output.slice(0, half)}\n\n... [${lines} lines / ${removed} chars truncated] ...\n\n${output.slice(output.length - half)}`;
}
