// One streamed chat-completions request: the body in its fixed member order, the event reader, the assembly
// of text and tool calls, and the restarts after a cut connection.

import type { ApiMessage, ApiToolCall } from "./apiMessages";
import { cappedMaxTokens, chatCompletionsUrl, isReasoningModel } from "./providers";
import { fetchWithRetry, hasNetworkMarker, isSentinelError, MAX_STREAM_RETRIES, RETRY_MAX_ATTEMPTS, type QuerySource } from "./retry";
import { consumeSseStream } from "./sse";
import { toOpenAITools, type LegacyToolDef } from "./tools/contract";
import { errorMessage, isAbortError, transport } from "./transport";

export interface StreamResult {
  text: string;
  toolCalls: ApiToolCall[];
  finishReason: string;
  inputTokens: number;
  outputTokens: number;
}

const STREAM_RESTART_MAX_DELAY_MS = 8000;

/** The system message for a model: "developer" for reasoning models, "system" for the rest. */
export function systemMessageFor(modelId: string, systemNote: string | null | undefined): ApiMessage[] {
  if (systemNote == null) return [];
  return [{ role: isReasoningModel(modelId) ? "developer" : "system", content: systemNote }];
}

export function buildStreamBody(
  model: string,
  messages: readonly ApiMessage[],
  toolDefs: readonly LegacyToolDef[],
  systemMessages: readonly ApiMessage[],
  maxTokensOverride = 0,
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    model,
    messages: [...systemMessages, ...messages],
    stream: true,
    stream_options: { include_usage: true },
  };
  if (maxTokensOverride > 0) body.max_tokens = cappedMaxTokens(model, maxTokensOverride);
  if (model.startsWith("o3")) body.reasoning_effort = "high";
  if (toolDefs.length > 0) {
    body.tools = toOpenAITools(toolDefs);
    if (!isReasoningModel(model)) body.tool_choice = "auto";
  }
  return body;
}

interface StreamState {
  text: string;
  calls: Map<number, ApiToolCall>;
  finishReason: string;
  inputTokens: number;
  outputTokens: number;
}

function freshState(): StreamState {
  return { text: "", calls: new Map(), finishReason: "", inputTokens: 0, outputTokens: 0 };
}

interface StreamChunk {
  error?: { type?: string; message?: string };
  usage?: { prompt_tokens?: number; completion_tokens?: number } | null;
  choices?: {
    finish_reason?: string | null;
    delta?: {
      content?: string | null;
      tool_calls?: { index?: number; id?: string; function?: { name?: string; arguments?: string } }[];
    };
  }[];
}

function applyChunk(state: StreamState, data: string, onTextChunk: (chunk: string) => void): void {
  if (data === "[DONE]") return;
  const chunk = JSON.parse(data) as StreamChunk;
  if (chunk.error) {
    throw new Error(`${chunk.error.type || "api_error"}: ${chunk.error.message || "Unknown streaming error"}`);
  }
  if (chunk.usage) {
    state.inputTokens = chunk.usage.prompt_tokens ?? 0;
    state.outputTokens = chunk.usage.completion_tokens ?? 0;
  }
  const choice = chunk.choices?.[0];
  if (!choice) return;
  if (choice.finish_reason) state.finishReason = choice.finish_reason;
  const delta = choice.delta ?? {};
  if (typeof delta.content === "string" && delta.content !== "") {
    state.text += delta.content;
    onTextChunk(delta.content);
  }
  for (const part of delta.tool_calls ?? []) {
    const index = typeof part.index === "number" ? part.index : 0;
    let call = state.calls.get(index);
    if (!call) {
      call = { id: "", type: "function", function: { name: "", arguments: "" } };
      state.calls.set(index, call);
    }
    if (!call.id && part.id) call.id = part.id;
    call.type = "function";
    if (part.function?.name) call.function.name += part.function.name;
    if (part.function?.arguments) call.function.arguments += part.function.arguments;
  }
}

/** One streamed request; text chunks reach onTextChunk as they arrive. A cut connection repeats the whole
 *  request up to three times (chunks already delivered stay delivered). */
export async function streamOpenAICompatOnce(
  baseUrl: string,
  model: string,
  apiKey: string,
  messages: readonly ApiMessage[],
  toolDefs: readonly LegacyToolDef[],
  systemMessages: readonly ApiMessage[],
  onTextChunk: (chunk: string) => void,
  signal?: AbortSignal | null,
  onRateLimit?: () => void,
  maxTokensOverride = 0,
  maxRetries = RETRY_MAX_ATTEMPTS,
  querySource: QuerySource = "foreground",
): Promise<StreamResult> {
  const body = JSON.stringify(buildStreamBody(model, messages, toolDefs, systemMessages, maxTokensOverride));
  const init: RequestInit = {
    method: "POST",
    headers: { Authorization: `Bearer ${apiKey}`, "content-type": "application/json" },
    body,
    signal: signal ?? undefined,
  };
  for (let restart = 0; ; restart++) {
    const state = freshState();
    try {
      const response = await fetchWithRetry(chatCompletionsUrl(baseUrl), init, maxRetries, onRateLimit, querySource);
      await consumeSseStream(response, ({ data }) => applyChunk(state, data, onTextChunk), signal);
      return {
        text: state.text,
        toolCalls: [...state.calls.values()],
        finishReason: state.finishReason,
        inputTokens: state.inputTokens,
        outputTokens: state.outputTokens,
      };
    } catch (error) {
      if (isAbortError(error) || signal?.aborted) throw error;
      const message = errorMessage(error);
      if (isSentinelError(message) || !hasNetworkMarker(message) || restart >= MAX_STREAM_RETRIES) throw error;
      onRateLimit?.();
      await transport().sleep(Math.min(500 * 2 ** restart, STREAM_RESTART_MAX_DELAY_MS), signal ?? undefined);
    }
  }
}
