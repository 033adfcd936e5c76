// The runtime prompt family: fixed guidance, then the session's environment, settings-driven sections, the
// dynamic context and the mode's tail.

import type { PermissionMode } from "../../agentSettings/agentSettings";
import type { TodoItem } from "../tools/runtimeTools";
import {
  askModeTail, CHAT_MODE_TAIL, environmentSection, getAgentRules, permissionsSection, RUNTIME_FIXED_SECTIONS,
  sessionGuidanceSection,
} from "./sections";

export type PromptMode = "chat" | "ask" | "agent";

export interface BuildRuntimeSystemPromptParams {
  mode: PromptMode;
  customInstructions: string;
  skillsInstructions: string;
  sessionContextNote: string;
  projectInstructions: string | null;
  persistentMemoryNote: string | null;
  sessionMemoryLines: readonly string[];
  mcpToolsNote?: string | null;
  outputStyle: string;
  language: string;
  permissionMode: PermissionMode | string;
  maxIterations: number;
  todoItems: readonly TodoItem[];
  modelId?: string;
  /** "Month D, YYYY"; today when absent. */
  date?: string;
  askRunCommandAvailable?: boolean;
  /** The agent setting enableTodoPlanning: the agent rules carry the TodoWrite block. Default on. */
  todoPlanning?: boolean;
}

/** Today (or the given day) as "December 16, 2026". */
export function longDate(day: Date = new Date()): string {
  return day.toLocaleDateString("en-US", { month: "long", day: "numeric", year: "numeric" });
}

const section = (heading: string, body: string | null | undefined) => (body && body.trim() ? `${heading}\n${body}` : "");

// The stored-memory note brings its own "---" heading for the older prompt; under this family's heading only
// its entry lines are kept.
const memoryEntries = (note: string | null) => note?.replace(/^\s*---\s*\n\s*PERSISTENT MEMORY[^\n]*\n/, "") ?? null;

export function buildRuntimeSystemPrompt(params: BuildRuntimeSystemPromptParams): string {
  const language = params.language?.trim() ?? "";
  const style = params.outputStyle?.trim() ?? "";
  const parts: string[] = [
    ...RUNTIME_FIXED_SECTIONS,
    sessionGuidanceSection(params.permissionMode),
    environmentSection(params.sessionContextNote ?? "", params.modelId, params.date ?? longDate()),
    language && language.toLowerCase() !== "auto"
      ? `# Language\nAlways answer in ${language}. Keep code, identifiers, commands, paths and technical terms as they are.`
      : "",
    style && style !== "default" ? `# Output Style: ${style}\nWrite your answers in the ${style} style.` : "",
    permissionsSection(params.permissionMode),
    section("# Project Instructions (auto-loaded)", params.projectInstructions),
    section("# Persistent Memory (remembered from past sessions)", memoryEntries(params.persistentMemoryNote)),
    section("# Session Memory (this conversation — do not contradict)", params.sessionMemoryLines.map((l) => `- ${l}`).join("\n")),
    section("# Current todo list", params.todoItems.map((t) => `- [${t.status}] ${t.text}`).join("\n")),
    section("# User Instructions", params.customInstructions?.trim()),
    section("# Active Skills", params.skillsInstructions),
    params.mcpToolsNote?.trim() ? params.mcpToolsNote : "",
    modeTail(params),
  ];
  return parts.filter((p) => p.trim() !== "").join("\n\n");
}

function modeTail(params: BuildRuntimeSystemPromptParams): string {
  switch (params.mode) {
    case "chat": return CHAT_MODE_TAIL;
    case "ask": return askModeTail(params.askRunCommandAvailable ?? true);
    case "agent":
      return `${getAgentRules(params.todoPlanning ?? true)}\n\nThis request may use up to ${Math.max(1, params.maxIterations)} model turns; that is a ceiling, not a target.`;
  }
}
