// What the tool bodies are bound to: the chat's message list, the confirmation queue, the settings and the
// send's abort signal. The panel binds them; tests bind their own.

import type { AgentSettings } from "../../lib/agentSettings/agentSettings";
import type { ToolDisplayMsg } from "../../lib/ai/conversation";
import type { FileDiffPreview } from "../../lib/ai/tools/fileDiff";
import { CONNECTION_LOST_STARTS, type CallScope } from "../../lib/ai/tools/guards";
import { requestCommandConfirmation } from "./confirmations";

export interface ToolEnv {
  /** Adds a tool message to the chat (after the last assistant message). */
  appendToolResult(message: ToolDisplayMsg): void;
  /** The title of the pane that shows a session. */
  hostLabelFor(sessionId: string): string;
  settings(): AgentSettings;
  signal?: AbortSignal | null;
  /** Waits (the pause before a connection retry). */
  sleep(ms: number): Promise<void>;
  /** The session's cached project instructions are stale (an instructions file was written). */
  onInstructionsWritten?(sessionId: string): void;
}

/** The runner's facts about one call, handed to the tool body. */
export interface ToolCallInfo {
  toolCallId?: string;
  toolName?: string;
  toolInput?: Record<string, unknown>;
  /** The permission decision: "ask" makes the tool ask whatever the auto-approval settings say. */
  decision?: "allow" | "ask";
  scope?: CallScope;
}

export async function confirmWithUser(env: ToolEnv, call: ToolCallInfo, request: { command: string; sessionId: string; fileDiff?: FileDiffPreview; warning?: string }): Promise<boolean> {
  const entry = { ...request, hostLabel: env.hostLabelFor(request.sessionId) };
  if (!entry.fileDiff) delete entry.fileDiff;
  if (!entry.warning) delete entry.warning;
  return requestCommandConfirmation(entry, call.scope);
}

export function toolMessage(call: ToolCallInfo, fields: Omit<ToolDisplayMsg, "kind" | "toolCallId" | "toolName" | "toolInput">): ToolDisplayMsg {
  const message: ToolDisplayMsg = { kind: "tool", ...fields };
  if (call.toolCallId) message.toolCallId = call.toolCallId;
  if (call.toolName) message.toolName = call.toolName;
  if (call.toolInput) message.toolInput = call.toolInput;
  return message;
}

const CONNECTION_ERRORS = [
  "Error: channel closed", "Error: socket hang up", "Error: connect ECONNREFUSED", "Error: Not connected", "Error: Session ended",
  "Error: Command timed out", ...CONNECTION_LOST_STARTS,
];

export function isConnectionError(result: string): boolean {
  return CONNECTION_ERRORS.some((s) => result.startsWith(s));
}

export const CONNECTION_RETRY_WAIT_MS = 2000;

export async function sha256HexUtf8(text: string): Promise<string> {
  return sha256Hex(new TextEncoder().encode(text));
}

export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}
