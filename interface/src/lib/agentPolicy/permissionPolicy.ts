// The permission policy: allow, ask or deny for each tool call of the agent, from the user's rules, the
// permission mode, protected paths and the working folder. In the default mode a command earns "allow" only
// when the parser fully classifies it; everything else asks.

import {
  readAgentSettings, isAlwaysAllowedCommand, isCommandAutoApproved, isCommandDenied,
  type AgentRuntimePermissionRule, type AgentSettings,
} from "../agentSettings/agentSettings";
import {
  allowanceProblem, NAMES_PROTECTED_PATH, isDestructiveCommand, isLifecycleCommand, isReadOnlyCommand, matchesPattern, navigatesOutside,
  refusalTexts, tryParse,
} from "./commandClassification";
import { validateBashCommand } from "./commandValidator";
import {
  isInside, isOutsideWorkingDirectory, matchesReadDenyPattern, placePath, processViewOf, protectedEntryBelow,
  protectedEntryOf,
  type PathContext,
} from "./remotePaths";
import { commandText } from "./shellCommands";

export type PermissionAction = "allow" | "ask" | "deny";

export interface PermissionDecision {
  action: PermissionAction;
  reason: string;
  fingerprint: string;
}

export interface ToolPermissionResult {
  action: PermissionAction | "default";
  reason: string;
  updatedInput?: Record<string, unknown>;
}

export interface PermissionRequest {
  conversationId?: string | null;
  toolName: string;
  toolInput: Record<string, unknown>;
  workingDirectory?: string | null;
  remoteHome?: string | null;
}

export interface PermissionDependencies {
  /** The settings to decide with; read fresh from page storage when absent. */
  settings?: AgentSettings;
  /** The tool's own permission hook (first layer). */
  toolPermission?: (request: PermissionRequest) => ToolPermissionResult | null | undefined;
}

const GLOBAL_CONVERSATION = "__global__";
const deniedCalls = new Map<string, Set<string>>();

export function buildPermissionFingerprint(toolName: string, toolInput: unknown): string {
  let json: string;
  try {
    json = JSON.stringify(toolInput) ?? "undefined";
  } catch {
    json = String(toolInput);
  }
  return `${toolName}:${json}`;
}

export function recordDeniedPermission(conversationId: string | null | undefined, fingerprint: string): void {
  const key = conversationId || GLOBAL_CONVERSATION;
  let set = deniedCalls.get(key);
  if (!set) deniedCalls.set(key, (set = new Set()));
  set.add(fingerprint);
}

export function clearDeniedPermissions(conversationId: string | null | undefined): void {
  deniedCalls.delete(conversationId || GLOBAL_CONVERSATION);
}

/** Names the agent's compatibility layer maps onto these tools; a stray one must not skip the checks. */
const TOOL_ALIASES: Record<string, string> = {
  Bash: "run_command", Read: "read_file", Write: "write_file", Edit: "str_replace", Glob: "glob_files",
  Grep: "grep_files",
};

const RULE_RANK = { deny: 0, ask: 1, allow: 2 } as const;

function winningRule(rules: AgentRuntimePermissionRule[], matches: (rule: AgentRuntimePermissionRule) => boolean) {
  let best: AgentRuntimePermissionRule | null = null;
  for (const rule of rules) {
    if (!rule.value.trim() || !matches(rule)) continue;
    const length = rule.value.trim().length;
    const bestLength = best ? best.value.trim().length : -1;
    if (length > bestLength || (length === bestLength && best && RULE_RANK[rule.action] < RULE_RANK[best.action])) {
      best = rule;
    }
  }
  return best;
}

function ruleReason(rule: AgentRuntimePermissionRule): string {
  return `Matched runtime rule: ${rule.scope} ${rule.value}`;
}

function commandRuleDecision(command: string, rules: AgentRuntimePermissionRule[], context: PathContext):
  { action: PermissionAction; rule: AgentRuntimePermissionRule } | null {
  const commandRules = rules.filter((r) => r.scope === "command_prefix");
  if (!commandRules.length) return null;
  const line = tryParse(command);
  const perCommand = refusalTexts(command).map((texts, index) => {
    const written = line ? commandText(line.commands[index]) : texts[0];
    // Allow rules see the words as written; deny and ask rules also the command past its wrappers.
    return winningRule(commandRules, (r) => r.action === "allow"
      ? matchesPattern(written, r.value)
      : texts.some((t) => matchesPattern(t, r.value)));
  });
  const deny = perCommand.find((r) => r?.action === "deny");
  if (deny) return { action: "deny", rule: deny };
  const ask = perCommand.find((r) => r?.action === "ask");
  if (ask) return { action: "ask", rule: ask };
  if (perCommand.length && perCommand.every((r) => r?.action === "allow") && !allowanceProblem(command, context)) {
    return { action: "allow", rule: perCommand[0]! };
  }
  return null;
}

function pathRuleDecision(path: string, rules: AgentRuntimePermissionRule[], context: PathContext, placed: string | null) {
  const pathRules = rules.filter((r) => r.scope === "path_prefix");
  const cwd = context.workingDirectory?.replace(/\/+$/, "");
  return winningRule(pathRules, (r) => {
    const value = r.value.trim();
    if (path === value || path.startsWith(value + "/") || (cwd && path === cwd + "/" + value)) return true;
    // The same comparison on placed paths, so "a/../b", "~" and relative forms cannot step around a rule.
    const root = placePath(value, context, "cwd");
    return !!(placed && root && isInside(placed, root));
  });
}

function textInput(input: Record<string, unknown>, ...names: string[]): string {
  for (const name of names) {
    const v = input[name];
    if (typeof v === "string" && v.trim()) return v.trim();
  }
  return "";
}

/** Decides a tool call; never throws. */
export async function evaluateToolPermission(request: PermissionRequest, deps: PermissionDependencies = {}):
  Promise<PermissionDecision> {
  const fingerprint = buildPermissionFingerprint(request.toolName, request.toolInput);
  const decide = (action: PermissionAction, reason: string): PermissionDecision => ({ action, reason, fingerprint });
  try {
    return decideCall(request, deps, decide);
  } catch (e) {
    return decide("deny", `Permission check failed: ${e instanceof Error ? e.message : String(e)}`);
  }
}

function decideCall(request: PermissionRequest, deps: PermissionDependencies,
  decide: (action: PermissionAction, reason: string) => PermissionDecision): PermissionDecision {
  const input = request.toolInput ?? {};
  const context: PathContext = { workingDirectory: request.workingDirectory, remoteHome: request.remoteHome };
  if (deniedCalls.get(request.conversationId || GLOBAL_CONVERSATION)?.has(buildPermissionFingerprint(request.toolName, input))) {
    return decide("deny", "This exact tool call was already denied in this conversation.");
  }
  const own = deps.toolPermission?.(request);
  if (own && own.action !== "default") return decide(own.action, "Layer 1 (tool-specific): " + own.reason);

  const settings = deps.settings ?? readAgentSettings();
  const toolName = TOOL_ALIASES[request.toolName] ?? request.toolName;
  const rules = settings.agentRuntime.permissionRules;
  const mode = settings.agentRuntime.permissionMode;

  if (toolName === "run_command") {
    const command = typeof input.command === "string" ? input.command.trim() : "";
    if (command) {
      const byRule = commandRuleDecision(command, rules, context);
      if (byRule) return decide(byRule.action, ruleReason(byRule.rule));
    }
    return decideCommand(command, settings, context, decide);
  }

  const pathTools = ["read_file", "write_file", "str_replace", "remove_file", "glob_files", "grep_files"];
  if (!pathTools.includes(toolName)) return decide("allow", "No additional permission checks required.");

  const search = toolName === "glob_files" || toolName === "grep_files";
  const path = search ? textInput(input, "path") || "." : textInput(input, "file_path", "path");
  if (!path) return decide("deny", "Path is required.");
  if (path.includes("\0")) return decide("deny", "Path contains null byte.");
  // File tools reach relative paths from the remote home; the search tools from the working folder.
  const placed = placePath(path, context, search ? "cwd" : "home");
  const byRule = pathRuleDecision(path, rules, context, placed);
  if (byRule) return decide(byRule.action, ruleReason(byRule));

  if (toolName === "read_file" || search) {
    if (matchesReadDenyPattern(path, settings.fileReadDenyPatterns)
        || (placed && matchesReadDenyPattern(placed, settings.fileReadDenyPatterns))) {
      return decide("deny", "Path matches a file read deny pattern.");
    }
  }
  if ((placed && protectedEntryOf(placed, context)) || processViewOf(path, context, search ? "cwd" : "home")) {
    return decide("deny", "Path is protected by runtime policy.");
  }
  const outside = !placed || isOutsideWorkingDirectory(placed, context);

  switch (toolName) {
    case "read_file":
      if (outside) return decide("ask", "Read is outside the current working directory.");
      return decide("allow", "Read-only file access allowed.");
    case "glob_files":
    case "grep_files":
      if (outside) return decide("ask", "Search is outside the current working directory.");
      if (placed && protectedEntryBelow(placed, context)) return decide("ask", "Search covers a protected path.");
      return decide("allow", "Read-only file access allowed.");
    case "write_file":
    case "str_replace":
      if (mode === "bypass_permissions" || mode === "accept_edits" || settings.allowAll || settings.allowFileWrite) {
        if (outside) return decide("ask", "Write is outside the current working directory.");
        return decide("allow", "Write is allowed by runtime policy.");
      }
      return decide("ask", "Writes require confirmation.");
    default:
      if (mode === "bypass_permissions" || settings.allowAll || settings.allowFileRemove) {
        if (outside) return decide("ask", "Removal is outside the current working directory.");
        return decide("allow", "Removal is allowed by runtime policy.");
      }
      return decide("ask", "Removals require confirmation.");
  }
}

function decideCommand(command: string, settings: AgentSettings, context: PathContext,
  decide: (action: PermissionAction, reason: string) => PermissionDecision): PermissionDecision {
  if (!command) return decide("deny", "Command is empty.");
  if (isCommandDenied(command, settings)) return decide("deny", "Command matches a deny rule.");
  const mode = settings.agentRuntime.permissionMode;
  if (mode === "bypass_permissions") return decide("allow", "Bypass permissions mode enabled.");
  if (mode === "accept_edits" && isLifecycleCommand(command, context)) {
    return decide("allow", "Project lifecycle command auto-approved in accept_edits mode.");
  }
  const refusal = validateBashCommand(command, context);
  if (refusal) return decide("ask", refusal);
  if (context.workingDirectory && navigatesOutside(command)) {
    return decide("ask", "Command navigates outside the current working directory.");
  }
  if (isAlwaysAllowedCommand(command, settings)) return decide("allow", "Command is always allowed in settings.");
  if (isDestructiveCommand(command)) return decide("ask", "Destructive command requires confirmation.");
  if (allowanceProblem(command, context) === NAMES_PROTECTED_PATH) {
    return decide("ask", "Command names a protected path.");
  }
  if (isCommandAutoApproved(command, settings, context) || isReadOnlyCommand(command, context)) {
    return decide("allow", "Read-only command is auto-approved.");
  }
  return decide("ask", "Command requires confirmation by runtime policy.");
}
