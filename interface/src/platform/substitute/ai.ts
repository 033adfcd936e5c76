// The substitute's AI namespaces: requests that answer empty and a runtime that runs nothing.

import { randomId } from "../../lib/randomId";
import type { AiApi, AiRuntimeApi } from "../../types/api";
import { noop } from "./environment";

export function substituteAi(): AiApi {
  return {
  async fetch() {
    return { data: {} };
  },
  async fetchStream() {
    return { ok: true };
  },
  async abortStream() {},
  onStreamChunk: () => noop,
};
}

export function substituteAiRuntime(): AiRuntimeApi {
  const runtimeSubs = new Set<(event: unknown) => void>();
  return {
  async startTurn() {
    return { turnId: randomId() };
  },
  abortTurn: async () => true,
  clearDiagnostics: async () => true,
  resolveTool: async () => true,
  syncConversationState: async () => true,
  migrateLegacyState: async () => true,
  async getSnapshot() {
    return { conversation: null, turns: [] };
  },
  async getDiagnostics() {
    return [];
  },
  onEvent(cb) {
    runtimeSubs.add(cb);
    return () => {
      runtimeSubs.delete(cb);
    };
  },
};
}
