// The agent runtime's rolling diagnostic log and the security log of denies and tool errors.

import { readAgentSettings } from "../agentSettings/agentSettings";
import { randomId } from "../randomId";
import { transport } from "./transport";

export const DIAGNOSTICS_KEY = "tesmoro.agentRuntime.diagnostics.v1";
export const SECURITY_KEY = "tesmoro.agentRuntime.security.v1";
export const MAX_EVENTS = 200;
export const MAX_SECURITY_EVENTS = 1000;
// A detail can carry a whole provider answer (an HTML error page); the log keeps a readable head of it.
export const MAX_DETAIL_CHARS = 4000;

type Base = { conversationId?: string };
export type AgentRuntimeEventInput =
  | (Base & { type: "tool"; toolName: string; status: "success" | "error" | "cancelled"; durationMs: number; detail?: string })
  | (Base & { type: "permission"; toolName: string; action: "allow" | "ask" | "deny"; reason: string; path?: string })
  | (Base & { type: "compaction"; action: "success" | "failed" | "skipped"; detail?: string })
  | (Base & { type: "subagent"; action: "spawned" | "completed" | "failed" | "deduped"; detail?: string })
  | (Base & {
      type: "provider";
      provider: string;
      modelId: string;
      status: "success" | "rate_limit" | "auth" | "overload" | "network" | "error";
      detail?: string;
    });
export type AgentRuntimeEvent = AgentRuntimeEventInput & { id: string; timestamp: string };

export interface SecurityEvent {
  id: string;
  timestamp: string;
  conversationId?: string;
  category: "deny" | "error";
  toolName: string;
  reason: string;
  path?: string;
}

function readList<T>(key: string): T[] {
  try {
    const raw = transport().pageHost().storage?.getItem(key);
    const parsed: unknown = raw == null ? [] : JSON.parse(raw);
    return Array.isArray(parsed) ? (parsed as T[]) : [];
  } catch {
    return [];
  }
}

function store<T>(key: string, list: T[], limit: number, fallback: number, retryFails: boolean): void {
  const storage = transport().pageHost().storage;
  const newest = list.slice(-limit);
  try {
    storage?.setItem(key, JSON.stringify(newest));
  } catch {
    try {
      storage?.setItem(key, JSON.stringify(newest.slice(-fallback)));
    } catch (error) {
      if (retryFails) throw error;
    }
  }
}

export function readAgentRuntimeEvents(): AgentRuntimeEvent[] {
  return readList<AgentRuntimeEvent>(DIAGNOSTICS_KEY);
}
export function readSecurityEvents(): SecurityEvent[] {
  return readList<SecurityEvent>(SECURITY_KEY);
}

export function appendAgentRuntimeEvent(input: AgentRuntimeEventInput): AgentRuntimeEvent {
  const event = { ...input, id: randomId(), timestamp: new Date(transport().now()).toISOString() } as AgentRuntimeEvent;
  if ("detail" in event && typeof event.detail === "string" && event.detail.length > MAX_DETAIL_CHARS) {
    event.detail = event.detail.slice(0, MAX_DETAIL_CHARS);
  }
  const deny = event.type === "permission" && event.action === "deny";
  const toolError = event.type === "tool" && event.status === "error";
  if (deny || toolError) {
    const security: SecurityEvent = {
      id: event.id,
      timestamp: event.timestamp,
      conversationId: event.conversationId,
      category: deny ? "deny" : "error",
      toolName: event.toolName,
      reason: deny ? event.reason : (event.type === "tool" && event.detail) || "Tool execution failed",
    };
    if (deny && event.type === "permission" && event.path) security.path = event.path;
    const list = [...readSecurityEvents(), security].slice(-MAX_SECURITY_EVENTS);
    try {
      store(SECURITY_KEY, list, MAX_SECURITY_EVENTS, Math.floor(list.length / 2), false);
    } catch {
      // absorbed
    }
  }
  let verbosity = "standard";
  try {
    verbosity = readAgentSettings(transport().pageHost()).agentRuntime.diagnosticsVerbosity;
  } catch {
    verbosity = "standard";
  }
  const wanted = verbosity !== "minimal" || deny || toolError || (event.type === "compaction" && event.action === "failed");
  if (wanted) store(DIAGNOSTICS_KEY, [...readAgentRuntimeEvents(), event], MAX_EVENTS, MAX_EVENTS / 2, false);
  return event;
}

export function summarizeAgentRuntimeEvents(conversationId?: string) {
  const events = readAgentRuntimeEvents().filter((e) => conversationId === undefined || e.conversationId === conversationId);
  return {
    total: events.length,
    toolErrors: events.filter((e) => e.type === "tool" && e.status === "error").length,
    permissionDenies: events.filter((e) => e.type === "permission" && e.action === "deny").length,
    compactions: events.filter((e) => e.type === "compaction" && e.action === "success").length,
    subagents: events.filter((e) => e.type === "subagent").length,
    providerIssues: events.filter((e) => e.type === "provider" && e.status !== "success").length,
  };
}
