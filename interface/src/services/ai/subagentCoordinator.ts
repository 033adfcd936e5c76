// Sub-agent spawns of one user message: a cap on how many, one shared run per identical task, a time limit,
// and the result normalised for the parent's tool call.

import { appendAgentRuntimeEvent } from "../../lib/ai/diagnostics";
import { errorMessage } from "../../lib/ai/transport";

export interface SubagentTaskRequest {
  task: string;
  mode: "read-only" | "all" | "default" | "accept_edits" | "bypass_permissions";
  budget: number;
  model?: string;
  name?: string;
  team_name?: string;
  isolation?: "full" | "shared_context" | "none";
  cwd?: string;
  originConversationId?: string;
  parentToolCallId?: string;
}
export interface SubagentTaskResult {
  status: "completed" | "failed";
  summary: string;
  findings: string[];
  touchedPaths?: string[];
}

export const SUBAGENT_TIMEOUT_MS = 300000;
const PATH_RUN = /(?:\/[A-Za-z0-9_.\-@]+)+/g;

export function normalizeSubagentResult(text: string): SubagentTaskResult {
  const trimmed = text.trim() || "(sub-agent returned no output)";
  const result: SubagentTaskResult = {
    status: trimmed.startsWith("Error:") ? "failed" : "completed",
    summary: trimmed.slice(0, 600),
    findings: trimmed.split("\n").map((l) => l.trim()).filter((l) => l !== "").slice(0, 8),
  };
  const paths = (trimmed.match(PATH_RUN) ?? []).slice(0, 12);
  if (paths.length > 0) result.touchedPaths = paths;
  return result;
}

export function createAgentRuntimeCoordinator(options: {
  conversationId?: string;
  maxSubagentsPerTurn: number;
  spawn: (request: SubagentTaskRequest) => Promise<string>;
  timeoutMs?: number;
}): { run(request: SubagentTaskRequest): Promise<string> } {
  const running = new Map<string, Promise<string>>();
  let spawned = 0;
  const conversationId = options.conversationId;
  return {
    run(request) {
      const task = request.task.trim();
      if (!task) return Promise.resolve("Error: task is required.");
      if (spawned >= options.maxSubagentsPerTurn) return Promise.resolve("Error: sub-agent spawn limit reached for this turn.");
      const fingerprint = [request.mode, request.budget, request.model ?? "default", request.isolation ?? "none", task].join(":");
      const shared = running.get(fingerprint);
      if (shared) {
        appendAgentRuntimeEvent({ type: "subagent", action: "deduped", detail: task.slice(0, 160), conversationId });
        return shared;
      }
      spawned++;
      appendAgentRuntimeEvent({ type: "subagent", action: "spawned", detail: task.slice(0, 160), conversationId });
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error("Sub-agent timeout after 300 s")), options.timeoutMs ?? SUBAGENT_TIMEOUT_MS);
      });
      const run = Promise.race([options.spawn(request), timeout])
        .then(
          (text) => {
            const result = normalizeSubagentResult(text);
            appendAgentRuntimeEvent({ type: "subagent", action: result.status, detail: result.summary, conversationId });
            return JSON.stringify(result, null, 2);
          },
          (error: unknown) => {
            appendAgentRuntimeEvent({ type: "subagent", action: "failed", detail: errorMessage(error).slice(0, 240), conversationId });
            throw error;
          },
        )
        .finally(() => {
          clearTimeout(timer);
          running.delete(fingerprint);
        });
      running.set(fingerprint, run);
      return run;
    },
  };
}
