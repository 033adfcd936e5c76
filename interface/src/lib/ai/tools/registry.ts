// The registry of agent tools: name and alias lookup, input checks, and the definitions a request carries.

import type { ProviderId } from "../providers";
import type { LegacyToolDef, ToolContract } from "./contract";
import { AGENT_CORE_TOOLS, ASK_TOOL_NAMES, UTILITY_TOOLS } from "./definitions";

export type ChatMode = "chat" | "ask" | "agent";
export type ToolClass = "orchestration" | "mutative" | "read_only";

const ALL_TOOLS: readonly ToolContract[] = [...AGENT_CORE_TOOLS, ...UTILITY_TOOLS];
const BY_NAME = new Map<string, ToolContract>();
for (const tool of ALL_TOOLS) {
  BY_NAME.set(tool.name, tool);
  for (const alias of tool.aliases) BY_NAME.set(alias, tool);
}

const ORCHESTRATION = new Set([
  "TodoWrite", "TaskCreate", "TaskGet", "TaskList", "TaskUpdate", "TaskOutput", "TaskStop", "ToolSearch", "Sleep", "AskUserQuestion", "spawn_agent", "Agent",
]);

export function getAllTools(): readonly ToolContract[] {
  return ALL_TOOLS;
}
export function getToolByName(name: string): ToolContract | undefined {
  return BY_NAME.get(name);
}
export function isToolIdempotent(name: string): boolean {
  return BY_NAME.get(name)?.idempotent ?? false;
}
export function isToolMutative(name: string): boolean {
  return BY_NAME.get(name)?.mutative ?? false;
}
export function isToolConcurrencySafe(name: string): boolean {
  const tool = BY_NAME.get(name);
  if (!tool) return false;
  try {
    return tool.isConcurrencySafe({}) === true;
  } catch {
    return false;
  }
}

function withAliases(tools: readonly ToolContract[]): LegacyToolDef[] {
  return tools.flatMap((tool) => [tool.toLegacyDef(), ...tool.toAliasDefs()]);
}

export function getToolDefsForMode(mode: "agent" | "ask"): LegacyToolDef[] {
  if (mode === "agent") return withAliases(AGENT_CORE_TOOLS);
  return withAliases(ALL_TOOLS.filter((tool) => ASK_TOOL_NAMES.includes(tool.name)));
}
export function getUtilityToolDefs(): LegacyToolDef[] {
  return withAliases(UTILITY_TOOLS);
}

type SafeParse = { success: true; data: Record<string, unknown> } | { success: false; error: { issues: { message: string; path: PropertyKey[] }[] } };

function schemaProblem(tool: ToolContract, input: unknown): { problem: string | null; data: Record<string, unknown> } {
  // Unknown members are allowed: the check is on the declared ones only.
  const parsed = tool.inputSchema.loose().safeParse(input) as SafeParse;
  if (parsed.success) return { problem: null, data: parsed.data };
  const head = `Validation error for "${tool.name}"`;
  const issue = parsed.error.issues[0];
  if (!issue) return { problem: `${head}: invalid input.`, data: {} };
  return { problem: `${head}: ${issue.message} (at ${issue.path.map(String).join(".")})`, data: {} };
}

/** Null when valid or unknown; else the first problem's text. An asynchronous semantic check is not waited for. */
export function validateToolInput(name: string, input: unknown): string | null {
  const tool = BY_NAME.get(name);
  if (!tool) return null;
  const { problem, data } = schemaProblem(tool, input);
  if (problem) return problem;
  const verdict = tool.validateInput(data);
  if (verdict instanceof Promise) return null;
  return verdict.result ? null : verdict.message;
}

export async function validateToolInputAsync(name: string, input: unknown): Promise<string | null> {
  const tool = BY_NAME.get(name);
  if (!tool) return null;
  const { problem, data } = schemaProblem(tool, input);
  if (problem) return problem;
  const verdict = await tool.validateInput(data);
  return verdict.result ? null : verdict.message;
}

export interface RuntimeToolRegistry {
  defs: LegacyToolDef[];
  getToolClass(name: string): ToolClass;
  isToolIdempotent(name: string): boolean;
  isToolMutative(name: string): boolean;
}

export function getToolClass(name: string): ToolClass {
  if (ORCHESTRATION.has(name)) return "orchestration";
  return isToolMutative(name) ? "mutative" : "read_only";
}

/** The definitions a request carries for the chat mode's targets; null in chat mode or without a target. */
export function getRuntimeToolRegistry(options: {
  provider: ProviderId;
  chatMode: ChatMode;
  agentSessionId: string | null;
  askFileSessionId: string | null;
  askRunCommandAvailable: boolean;
}): RuntimeToolRegistry | null {
  if (options.chatMode === "chat") return null;
  let defs: LegacyToolDef[];
  if (options.agentSessionId) {
    defs = [...getToolDefsForMode("agent"), ...getUtilityToolDefs()];
  } else if (options.askFileSessionId) {
    const ask = getToolDefsForMode("ask").filter((d) => options.askRunCommandAvailable || (d.name !== "run_command" && d.name !== "Bash"));
    defs = [...ask, ...getUtilityToolDefs()];
  } else {
    return null;
  }
  return { defs, getToolClass, isToolIdempotent, isToolMutative };
}
