// The answers and shell texts of the slash commands, built from plain data so they can be checked alone.

import type { AgentSettings } from "../../agentSettings/agentSettings";
import { shouldAutoApproveFileRemove, shouldAutoApproveFileWrite } from "../../agentSettings/agentSettings";
import { shellQuoteSingle } from "../../terminal/shellText";
import type { DisplayMsg } from "../conversation";
import type { AgentRuntimeEvent, SecurityEvent } from "../diagnostics";
import type { AgentRuntimeTaskRecord } from "../tools/taskStore";
import { AGENT_RUNTIME_SLASH_COMMANDS } from "../tools/compatNames";

export const OUTPUT_STYLE_CHOICES = ["default", "concise", "explanatory"] as const;

export const fenced = (text: string) => "```\n" + text + "\n```";

export function helpText(): string {
  return ["Available slash commands:", ...AGENT_RUNTIME_SLASH_COMMANDS.map((c) => `- \`${c.cmd}\` — ${c.description}`)].join("\n");
}

export function agentsText(settings: AgentSettings): string {
  const r = settings.agentRuntime;
  return [
    `Runtime: ${r.enabled ? "enabled" : "disabled"}`,
    `Permission mode: ${r.permissionMode}`,
    `Output style: ${r.outputStyle}`,
    `Tasks: ${r.tasksEnabled ? "on" : "off"}`,
    `Retry policy: ${r.retryPolicy}`,
  ].join("\n");
}

export function permissionsText(settings: AgentSettings): string {
  const rules = settings.agentRuntime.permissionRules;
  return [
    `Permission mode: ${settings.agentRuntime.permissionMode}`,
    `Allow writes: ${shouldAutoApproveFileWrite(settings) ? "yes" : "no"}`,
    `Allow removes: ${shouldAutoApproveFileRemove(settings) ? "yes" : "no"}`,
    `Read deny patterns: ${settings.fileReadDenyPatterns.length}`,
    `Permission rules: ${rules.length}`,
    ...rules.map((r) => `  ${r.action} ${r.scope} ${r.value}`),
  ].join("\n");
}

export function hooksText(settings: AgentSettings): string {
  return [
    `Hooks status: ${settings.agentRuntime.hooksEnabled ? "enabled (enhanced diagnostics)" : "disabled"}`,
    "",
    "In Tesmoro, hooks mean enhanced logging of runtime events; external hook scripts are not supported in the GUI.",
    "",
    "When enabled:",
    "- all tool executions are logged to runtime diagnostics with full input and output",
    "- permission decisions are logged with their reasons",
  ].join("\n");
}

export function mcpText(settings: AgentSettings): string {
  if (!settings.mcpServers.length) return "No MCP servers configured.";
  return ["MCP servers:", ...settings.mcpServers.map((s) => `- ${s.name} (${s.enabled ? "enabled" : "disabled"})`)].join("\n");
}

export function skillsText(settings: AgentSettings): string {
  if (!settings.skills.length) return "No skills configured. Add skills in Settings > Agent > Instructions.";
  return [
    `Skills (${settings.skills.length}):`,
    ...settings.skills.map((s) => `- **${s.name}** — ${s.enabled ? "enabled" : "disabled"}${s.description ? `: ${s.description}` : ""}`),
  ].join("\n");
}

export function memoryText(notes: readonly string[]): string {
  if (!notes.length) return "No session memory notes yet. Notes are added automatically when the agent calls `remember_session_note`.";
  return [`Session memory (${notes.length} note${notes.length === 1 ? "" : "s"}):`, ...notes.map((n, i) => `${i + 1}. ${n}`)].join("\n");
}

export function filesText(messages: readonly DisplayMsg[]): string {
  const labels: string[] = [];
  for (const m of messages) if (m.kind === "user") for (const l of m.contextLabels ?? []) if (!labels.includes(l)) labels.push(l);
  if (!labels.length) return "No files or directories currently attached to context.";
  return ["Files/directories in context:", ...labels.map((l) => `- ${l}`)].join("\n");
}

export function tasksText(tasks: readonly AgentRuntimeTaskRecord[]): string {
  if (!tasks.length) return "No runtime tasks for this conversation.";
  return [
    "Tasks:",
    ...tasks.map((t) => {
      const title = t.subject?.trim() || t.description?.trim() || "Untitled task";
      return `- ${t.id} [${t.status}] ${title}${t.planStepId ? ` (plan:${t.planStepId.slice(0, 8)})` : ""}`;
    }),
  ].join("\n");
}

export function ideText(activeFile: string | null): string {
  return [
    "IDE integration status:",
    `- built-in editor: ${activeFile ? "active" : "idle"}`,
    `- active file: ${activeFile ?? "none"}`,
    "- external IDE bridge: not connected",
  ].join("\n");
}

export interface EventSummary {
  total: number;
  toolErrors: number;
  permissionDenies: number;
  compactions: number;
  providerIssues: number;
}

export interface BreakerState {
  active: boolean;
  consecutiveFailures: number;
  threshold: number;
}

function eventLine(e: AgentRuntimeEvent): string {
  switch (e.type) {
    case "tool": return `- tool: ${e.toolName}/${e.status}`;
    case "permission": return `- permission: ${e.toolName}/${e.action}`;
    case "compaction": return `- compaction: ${e.action}`;
    case "provider": return `- provider: ${e.provider}/${e.status}`;
    case "subagent": return `- subagent: ${e.action}`;
  }
}

export function doctorText(d: {
  chatMode: string; provider: string | null; modelId: string | null; runtimeEnabled: boolean; conversationId: string | null;
  summary: EventSummary; breaker: BreakerState; events: readonly AgentRuntimeEvent[];
}): string {
  const recent = d.events.slice(-5);
  return [
    "Tesmoro runtime doctor:",
    `- chat mode: ${d.chatMode}`,
    `- provider: ${d.provider ?? "none"}`,
    `- model: ${d.modelId || "none"}`,
    `- runtime: ${d.runtimeEnabled ? "enabled" : "disabled"}`,
    `- active conversation: ${d.conversationId ?? "none"}`,
    `- events: ${d.summary.total}`,
    `- tool errors: ${d.summary.toolErrors}`,
    `- permission denies: ${d.summary.permissionDenies}`,
    `- successful compactions: ${d.summary.compactions}`,
    `- provider issues: ${d.summary.providerIssues}`,
    `- compaction breaker: ${d.breaker.active ? `active (${d.breaker.consecutiveFailures}/${d.breaker.threshold})` : "inactive"}`,
    ...(recent.length ? ["- recent:", ...recent.map(eventLine)] : ["- recent: none"]),
  ].join("\n");
}

export function exportText(messages: readonly DisplayMsg[]): string[] {
  return messages.map((m) => {
    switch (m.kind) {
      case "user": return `**User:** ${m.content}`;
      case "assistant": return `**Assistant:** ${m.content}`;
      case "tool": return `**Tool (${m.command}):** ${m.output.length > 500 ? m.output.slice(0, 500) + "…" : m.output}`;
      case "compaction": return `**[Context compacted — ${m.omittedCount} messages summarized]**\n${m.summary}`;
    }
  });
}

const localTime = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleString();
};

export function securitySummary(events: readonly SecurityEvent[]) {
  const denies = events.filter((e) => e.category === "deny");
  const errors = events.filter((e) => e.category === "error");
  return { denies, errors, recent: denies.slice(-20) };
}

export function securityText(events: readonly SecurityEvent[]): string {
  const { denies, errors, recent } = securitySummary(events);
  if (!recent.length) {
    return [
      "No permission denies recorded yet.",
      `Total events in security log: ${events.length} (${errors.length} errors).`,
      "Use `/security export` to copy the full log.",
    ].join("\n");
  }
  const entries = recent.map((e) => [
    `- [${localTime(e.timestamp)}] **${e.toolName}**`,
    ...(e.path ? [`  path: ${e.path}`] : []),
    `  reason: ${e.reason}`,
  ].join("\n"));
  return [
    `Last ${recent.length} permission denies (${denies.length} total | ${errors.length} tool errors):`,
    "",
    entries.join("\n\n"),
    "",
    "Use `/security export` to copy the full log to clipboard.",
  ].join("\n");
}

export function securityExportText(events: readonly SecurityEvent[], now: Date = new Date()): string {
  const { denies, errors, recent } = securitySummary(events);
  return [
    `Security log export — ${now.toISOString()}`,
    `Total denies: ${denies.length} | Total errors: ${errors.length}`,
    "",
    "Last 20 permission denies:",
    ...recent.map((e) => `[${localTime(e.timestamp)}] ${e.toolName}${e.path ? ` | path: ${e.path}` : ""} — ${e.reason}`),
  ].join("\n");
}

// ---- git on the connected host --------------------------------------------------------------------------

/** The commit of everything in the work tree with the message as one shell word; stderr joins stdout. */
export function commitCommand(message: string): string {
  return `(git add -A && git commit -m ${shellQuoteSingle(message.trim())}) 2>&1`;
}

export const DIFF_COMMAND = "git diff --stat HEAD | head -n 50";
// A detached HEAD shows no current branch without failing, so an empty answer falls back too.
export const BRANCH_COMMAND = 'b=$(git branch --show-current 2>/dev/null); if [ -n "$b" ]; then printf "%s\\n" "$b"; else git rev-parse --abbrev-ref HEAD 2>/dev/null; fi';
export const REVIEW_LOG_COMMAND = "git log --oneline -10 2>/dev/null";
export const REVIEW_DIFF_COMMAND = "git diff HEAD 2>/dev/null | head -n 400";
export const REVIEW_STATUS_COMMAND = "git status --short 2>/dev/null";
export const AGENTS_FILE_CHECK = "test -f AGENTS.md && echo EXISTS || echo MISSING";

export const AGENTS_TEMPLATE = `# Project Instructions

## Overview
_Describe what this project does and who uses it._

## Stack
_List the languages, frameworks and main tools._

## Conventions
_Note the coding style, naming, testing and review habits to follow._

## Important notes for the AI agent
_Anything the agent must know or avoid: protected paths, deploy steps, commands never to run._
`;

/** Writes the template as base64, so no byte of it is read by the shell. */
export function agentsFileWriteCommand(base64: string): string {
  return `printf '%s' '${base64}' | base64 -d > AGENTS.md && echo OK`;
}

export function reviewPrompt(log: string, status: string, diff: string): string {
  return [
    "Please review the following git changes on the server.",
    `## Recent commits\n${log || "(none)"}`,
    `## Changed files\n${status || "(none)"}`,
    diff
      ? `## Diff\n\`\`\`diff\n${diff}\n\`\`\``
      : "## Diff\nThere are no uncommitted changes; review the recent history only.",
    "Summarise the changes, identify bugs, issues and security concerns, and suggest specific improvements.",
  ].join("\n\n");
}
