// The page's agent runtime behind window.api.aiRuntime: turns started by request, runtime events to every
// subscriber, tool calls handed out and their outputs taken back. The provider loop is loaded on the first
// turn, so the start-up bundle does not carry the tokenizer.

import { randomId } from "../../lib/randomId";
import type { ProviderId } from "../../lib/ai/providers";
import type { DisplayMsg } from "../../lib/ai/conversation";
import type { ChatMode } from "../../lib/ai/tools/registry";
import type { ApiMessage } from "../../lib/ai/apiMessages";
import type { AgentStopReason } from "../../lib/ai/turnLoop";
import type { ToolRunner } from "../../lib/ai/toolLoopSupport";
import { abortError, errorMessage, setProviderTransport, type FetchLike } from "../../lib/ai/transport";

export interface RuntimeTurnRequest {
  conversationId?: string | null;
  provider: ProviderId;
  modelId: string;
  chatMode: ChatMode;
  messages: DisplayMsg[];
  system: string | null;
  iterCap: number;
  agentSessionId: string | null;
  askFileSessionId: string | null;
  askRunCommandAvailable: boolean;
}
export interface RuntimeTurnResult {
  turnId: string;
  conversationId?: string;
  provider: ProviderId;
  modelId: string;
  text: string;
  appendedMessages: ApiMessage[];
  iterationsUsed: number;
  stopReason: AgentStopReason;
  hadToolCalls: boolean;
}
export interface RuntimeToolCallEnvelope {
  turnId: string;
  toolCallId: string;
  name: string;
  input: Record<string, unknown>;
}
type EventBase = { turnId: string; conversationId?: string };
export type RuntimeEvent = EventBase &
  (
    | { type: "status"; status: "starting" | "running" | "awaiting_tool" | "completed" | "error" | "aborted"; detail?: string }
    | { type: "assistant_chunk"; chunk: string }
    | { type: "tool_call"; toolCall: RuntimeToolCallEnvelope }
    | { type: "tool_result"; toolCallId: string; toolName: string; status: "requested" | "resolved" | "cancelled" | "error"; output: string }
    | { type: "compaction"; summary: string; keptCount: number }
    | { type: "turn_complete"; result: RuntimeTurnResult }
    | { type: "turn_error"; error: string }
  );

export interface AiRuntime {
  startTurn(request: RuntimeTurnRequest): Promise<{ turnId: string }>;
  abortTurn(turnId: string): Promise<boolean>;
  resolveTool(resolution: { turnId: string; toolCallId: string; output: string }): Promise<boolean>;
  onEvent(handler: (event: RuntimeEvent) => void): () => void;
  getSnapshot(conversationId?: string): Promise<{ conversation: null; turns: [] }>;
  getDiagnostics(conversationId?: string): Promise<[]>;
  clearDiagnostics(): Promise<boolean>;
  syncConversationState(state: unknown): Promise<boolean>;
  migrateLegacyState(state: unknown): Promise<boolean>;
}

const TOOL_RESULT_EVENT_CHARS = 2000;

export function toolResultStatus(output: string): "resolved" | "cancelled" | "error" {
  if (output.startsWith("Error:")) return "error";
  // A denial is a refusal like a cancel: both leave the call not done.
  if (output.startsWith("User cancelled") || output.startsWith("User denied")) return "cancelled";
  return "resolved";
}

interface Pending {
  resolve: (output: string) => void;
  reject: (error: unknown) => void;
}

export function createAiRuntime(getKey: (provider: ProviderId) => Promise<string | null>): AiRuntime {
  const handlers = new Set<(event: RuntimeEvent) => void>();
  const turns = new Map<string, { controller: AbortController; request: RuntimeTurnRequest }>();
  const pending = new Map<string, Pending>();

  const send = (event: RuntimeEvent) => {
    for (const handler of [...handlers]) {
      try {
        handler(event);
      } catch {
        // one failing handler never keeps the event from the rest
      }
    }
  };
  const dropPending = (turnId: string, reject: boolean) => {
    for (const [key, entry] of [...pending]) {
      if (!key.startsWith(turnId + ":")) continue;
      pending.delete(key);
      if (reject) entry.reject(abortError("Turn aborted."));
    }
  };

  async function runTurn(turnId: string, request: RuntimeTurnRequest, controller: AbortController): Promise<void> {
    const base = { turnId, conversationId: request.conversationId ?? undefined };
    try {
      let key: string | null = null;
      try {
        key = await getKey(request.provider);
      } catch {
        key = null;
      }
      if (!key) {
        send({ ...base, type: "turn_error", error: `No API key configured for ${request.provider}.` });
        return;
      }
      send({ ...base, type: "status", status: "running", detail: `${request.provider}/${request.modelId}` });
      const { runProviderOnce } = await import("../../lib/ai/turnLoop");
      const runTool: ToolRunner = (name, input, meta) => {
        const toolCallId = meta?.toolCallId ?? randomId();
        send({ ...base, type: "status", status: "awaiting_tool", detail: name });
        const output = new Promise<string>((resolve, reject) => pending.set(`${turnId}:${toolCallId}`, { resolve, reject }));
        send({ ...base, type: "tool_call", toolCall: { turnId, toolCallId, name, input } });
        return output.then((text) => {
          send({ ...base, type: "tool_result", toolCallId, toolName: name, status: toolResultStatus(text), output: text.slice(0, TOOL_RESULT_EVENT_CHARS) });
          return text;
        });
      };
      const outcome = await runProviderOnce({
        chatMode: request.chatMode,
        activeProvider: request.provider,
        providerModelId: request.modelId,
        apiKey: key,
        buildMsgs: request.messages,
        system: request.system,
        iterCap: request.iterCap,
        agentSessionId: request.agentSessionId,
        askFileSessionId: request.askFileSessionId,
        askRunCommandAvailable: request.askRunCommandAvailable,
        appendAssistantChunk: (chunk) => send({ ...base, type: "assistant_chunk", chunk }),
        runTool,
        abortSignal: controller.signal,
        onRateLimit: () => send({ ...base, type: "status", status: "running", detail: "rate_limit" }),
        conversationId: request.conversationId ?? undefined,
        onCompacted: (summary, keptCount) => send({ ...base, type: "compaction", summary, keptCount }),
      });
      send({
        ...base,
        type: "turn_complete",
        result: {
          turnId,
          conversationId: request.conversationId ?? undefined,
          provider: request.provider,
          modelId: request.modelId,
          text: outcome.text,
          appendedMessages: outcome.appendedMessages,
          iterationsUsed: outcome.iterationsUsed,
          stopReason: outcome.stopReason,
          hadToolCalls: outcome.hadToolCalls,
        },
      });
    } catch (error) {
      if (!controller.signal.aborted) send({ ...base, type: "turn_error", error: errorMessage(error) || "Unknown runtime error." });
    } finally {
      dropPending(turnId, false);
      turns.delete(turnId);
    }
  }

  return {
    async startTurn(request) {
      const turnId = randomId();
      const controller = new AbortController();
      turns.set(turnId, { controller, request });
      send({ turnId, conversationId: request.conversationId ?? undefined, type: "status", status: "starting", detail: "renderer_runtime" });
      void runTurn(turnId, request, controller);
      return { turnId };
    },
    async abortTurn(turnId) {
      const turn = turns.get(turnId);
      if (!turn) return false;
      turn.controller.abort();
      dropPending(turnId, true);
      send({ turnId, conversationId: turn.request.conversationId ?? undefined, type: "status", status: "aborted" });
      turns.delete(turnId);
      return true;
    },
    async resolveTool({ turnId, toolCallId, output }) {
      const key = `${turnId}:${toolCallId}`;
      const entry = pending.get(key);
      if (!entry) return false;
      pending.delete(key);
      entry.resolve(output);
      return true;
    },
    onEvent(handler) {
      handlers.add(handler);
      return () => void handlers.delete(handler);
    },
    getSnapshot: async () => ({ conversation: null, turns: [] }),
    getDiagnostics: async () => [],
    clearDiagnostics: async () => true,
    syncConversationState: async () => true,
    migrateLegacyState: async () => true,
  };
}

/** Runs one turn through the runtime: tools through `runTool`, chunks to `appendAssistantChunk`. */
export function runRuntimeTurn(
  runtime: AiRuntime,
  options: {
    request: RuntimeTurnRequest;
    runTool: ToolRunner;
    appendAssistantChunk: (chunk: string) => void;
    abortSignal?: AbortSignal;
    onStatus?: (detail: string | null) => void;
    onCompacted?: (summary: string, keptCount: number) => void;
  },
): Promise<RuntimeTurnResult> {
  return new Promise((resolve, reject) => {
    let turnId: string | null = null;
    let settled = false;
    const early: RuntimeEvent[] = [];
    const settle = (fn: () => void) => {
      if (settled) return;
      settled = true;
      unsubscribe();
      options.abortSignal?.removeEventListener("abort", onAbort);
      fn();
    };
    const handle = (event: RuntimeEvent) => {
      if (turnId === null) {
        early.push(event);
        return;
      }
      if (event.turnId !== turnId || settled) return;
      switch (event.type) {
        case "assistant_chunk":
          options.appendAssistantChunk(event.chunk);
          break;
        case "status":
          options.onStatus?.(event.detail ?? null);
          if (event.status === "aborted") settle(() => reject(abortError()));
          break;
        case "tool_call": {
          const { toolCallId, name, input } = event.toolCall;
          const id = turnId;
          Promise.resolve()
            .then(() => options.runTool(name, input, { toolCallId }))
            .catch((error: unknown) => "Error: " + errorMessage(error))
            .then((output) => runtime.resolveTool({ turnId: id, toolCallId, output }));
          break;
        }
        case "compaction":
          options.onCompacted?.(event.summary, event.keptCount);
          break;
        case "turn_complete":
          settle(() => resolve(event.result));
          break;
        case "turn_error":
          settle(() => reject(new Error(event.error)));
          break;
      }
    };
    const unsubscribe = runtime.onEvent(handle);
    const onAbort = () => {
      if (turnId) void runtime.abortTurn(turnId);
      options.onStatus?.(null);
      settle(() => reject(abortError()));
    };
    if (options.abortSignal?.aborted) return onAbort();
    options.abortSignal?.addEventListener("abort", onAbort, { once: true });
    runtime.startTurn(options.request).then(
      (started) => {
        turnId = started.turnId;
        for (const event of early.splice(0)) handle(event);
      },
      (error: unknown) => settle(() => reject(error)),
    );
  });
}

/** Installs the runtime as window.api.aiRuntime; provider requests then go through `fetch`. */
export function installAiRuntime(api: { aiRuntime?: unknown; aiKeys: { get(provider: string): Promise<string | null> } }, fetch?: FetchLike): AiRuntime {
  if (fetch) setProviderTransport({ fetch });
  const runtime = createAiRuntime((provider) => api.aiKeys.get(provider));
  api.aiRuntime = runtime;
  return runtime;
}

/** Hands a conversation's task records and diagnostic events to the runtime; failures are ignored. */
export async function syncRuntimeState(runtime: Pick<AiRuntime, "syncConversationState">, conversationId?: string | null): Promise<void> {
  if (!conversationId) return;
  try {
    const [{ readStoredTasks }, { readAgentRuntimeEvents }] = await Promise.all([
      import("../../lib/ai/tools/taskStore"), import("../../lib/ai/diagnostics"),
    ]);
    await runtime.syncConversationState({
      conversationId,
      plan: null,
      tasks: readStoredTasks(conversationId),
      diagnostics: readAgentRuntimeEvents().filter((e) => e.conversationId === conversationId),
    });
  } catch {
    // the runtime keeps no state of its own; a failed hand-over changes nothing
  }
}
