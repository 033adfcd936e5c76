// The agent settings record: read fresh, checked and defaulted at every use, stored as JSON in page storage
// (synced through the account). Values come from older versions, other devices and hand edits, so every
// member is checked and numbers are held to the ranges the settings screen offers.

import { randomId } from "../randomId";
import { browserPageHost, type PageHost } from "../pageStorage";
import { matchesAnyCommand, matchesEveryCommand } from "../agentPolicy/commandClassification";
import type { CommandContext } from "../agentPolicy/commandValidator";

export const AGENT_SETTINGS_KEY = "tesmoro.v2.agentSettings";
export const AGENT_SETTINGS_EVENT = "tesmoro-agent-settings-changed";

export type PermissionMode = "default" | "accept_edits" | "bypass_permissions";
export type OutputStyle = "default" | "concise" | "explanatory" | "detailed" | "technical";
export type RetryPolicy = "never" | "safe_once" | "safe_twice";
export type DiagnosticsVerbosity = "minimal" | "standard" | "verbose";

export interface AgentRuntimePermissionRule {
  id: string;
  action: "allow" | "deny" | "ask";
  scope: "command_prefix" | "path_prefix";
  value: string;
}

export interface AgentSkill {
  id: string;
  name: string;
  description: string;
  instructions: string;
  enabled: boolean;
  workspaceIds: string[];
}

export interface McpServer {
  id: string;
  name: string;
  url: string;
  enabled: boolean;
  description?: string;
}

export interface AgentRuntimeSettings {
  enabled: boolean;
  permissionMode: PermissionMode;
  outputStyle: OutputStyle;
  language: string;
  hooksEnabled: boolean;
  tasksEnabled: boolean;
  statusLineEnabled: boolean;
  retryPolicy: RetryPolicy;
  diagnosticsVerbosity: DiagnosticsVerbosity;
  permissionRules: AgentRuntimePermissionRule[];
  unattendedMode: boolean;
}

export interface AgentSettings {
  allowAll: boolean;
  allowFileWrite: boolean;
  allowFileRemove: boolean;
  allowedPatterns: string[];
  deniedPatterns: string[];
  /** Exact command texts the user chose to always allow; a command must equal one to count. */
  alwaysAllowedCommands: string[];
  fileReadDenyPatterns: string[];
  maxIterations: number;
  commandTimeoutSec: number;
  customInstructions: string;
  enableTodoPlanning: boolean;
  maxOutputChars: number;
  verboseToolOutput: boolean;
  autoCompactThreshold: number;
  notifyOnComplete: boolean;
  skills: AgentSkill[];
  mcpServers: McpServer[];
  agentRuntime: AgentRuntimeSettings;
}

export const DEFAULT_AGENT_SETTINGS: AgentSettings = {
  allowAll: false,
  allowFileWrite: false,
  allowFileRemove: false,
  allowedPatterns: [],
  deniedPatterns: [],
  alwaysAllowedCommands: [],
  fileReadDenyPatterns: [],
  maxIterations: 500,
  commandTimeoutSec: 120,
  customInstructions: "",
  enableTodoPlanning: true,
  maxOutputChars: 20000,
  verboseToolOutput: false,
  autoCompactThreshold: 0,
  notifyOnComplete: false,
  skills: [],
  mcpServers: [],
  agentRuntime: {
    enabled: true,
    permissionMode: "default",
    outputStyle: "concise",
    language: "auto",
    hooksEnabled: false,
    tasksEnabled: true,
    statusLineEnabled: true,
    retryPolicy: "safe_once",
    diagnosticsVerbosity: "standard",
    permissionRules: [],
    unattendedMode: false,
  },
};

/** The ranges of the settings screen's sliders; stored numbers outside them are brought to the nearest end. */
export const NUMBER_RANGES = {
  maxIterations: [1, 500],
  commandTimeoutSec: [30, 300],
  maxOutputChars: [5000, 50000],
  autoCompactThreshold: [0, 95],
} as const;

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function copyDefaults(): AgentSettings {
  return JSON.parse(JSON.stringify(DEFAULT_AGENT_SETTINGS)) as AgentSettings;
}

function readBoolean(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function readNumber(value: unknown, name: keyof typeof NUMBER_RANGES): number {
  const fallback = DEFAULT_AGENT_SETTINGS[name];
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  const [min, max] = NUMBER_RANGES[name];
  return Math.min(max, Math.max(min, Math.round(value)));
}

function readTexts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function readChoice<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function readRuntime(stored: Json): AgentRuntimeSettings {
  const d = DEFAULT_AGENT_SETTINGS.agentRuntime;
  const source = isObject(stored.agentRuntime) ? stored.agentRuntime : isObject(stored.claudeCompat) ? stored.claudeCompat : {};
  const rules: AgentRuntimePermissionRule[] = [];
  for (const r of Array.isArray(source.permissionRules) ? source.permissionRules : []) {
    if (!isObject(r)) continue;
    if (!["allow", "deny", "ask"].includes(r.action as string)) continue;
    if (!["command_prefix", "path_prefix"].includes(r.scope as string)) continue;
    if (typeof r.value !== "string") continue;
    rules.push({
      id: typeof r.id === "string" ? r.id : randomId(),
      action: r.action as AgentRuntimePermissionRule["action"],
      scope: r.scope as AgentRuntimePermissionRule["scope"],
      value: r.value,
    });
  }
  return {
    enabled: readBoolean(source.enabled, d.enabled),
    permissionMode: readChoice(source.permissionMode, ["default", "accept_edits", "bypass_permissions"], d.permissionMode),
    outputStyle: readChoice(source.outputStyle, ["default", "concise", "explanatory", "detailed", "technical"], d.outputStyle),
    language: typeof source.language === "string" ? source.language : d.language,
    hooksEnabled: readBoolean(source.hooksEnabled, d.hooksEnabled),
    tasksEnabled: readBoolean(source.tasksEnabled, d.tasksEnabled),
    statusLineEnabled: readBoolean(source.statusLineEnabled, d.statusLineEnabled),
    retryPolicy: readChoice(source.retryPolicy, ["never", "safe_once", "safe_twice"], d.retryPolicy),
    diagnosticsVerbosity: readChoice(source.diagnosticsVerbosity, ["minimal", "standard", "verbose"], d.diagnosticsVerbosity),
    permissionRules: rules,
    unattendedMode: source.unattendedMode === true,
  };
}

/** Checks and defaults one stored settings value (already parsed from JSON). */
export function normalizeAgentSettings(stored: unknown): AgentSettings {
  const settings = copyDefaults();
  if (!isObject(stored)) return settings;
  for (const key of ["allowAll", "allowFileWrite", "allowFileRemove", "enableTodoPlanning", "verboseToolOutput",
    "notifyOnComplete"] as const) {
    settings[key] = readBoolean(stored[key], settings[key]);
  }
  settings.allowedPatterns = readTexts(stored.allowedPatterns);
  settings.deniedPatterns = readTexts(stored.deniedPatterns);
  settings.alwaysAllowedCommands = readTexts(stored.alwaysAllowedCommands).filter((c) => c.trim());
  settings.fileReadDenyPatterns = readTexts(stored.fileReadDenyPatterns);
  for (const key of Object.keys(NUMBER_RANGES) as (keyof typeof NUMBER_RANGES)[]) {
    settings[key] = readNumber(stored[key], key);
  }
  if (typeof stored.customInstructions === "string") settings.customInstructions = stored.customInstructions;
  settings.agentRuntime = readRuntime(stored);
  for (const s of Array.isArray(stored.mcpServers) ? stored.mcpServers : []) {
    if (!isObject(s)) continue;
    const server: McpServer = {
      id: typeof s.id === "string" ? s.id : randomId(),
      name: typeof s.name === "string" ? s.name : "",
      url: typeof s.url === "string" ? s.url : "",
      enabled: s.enabled === true,
    };
    if (typeof s.description === "string") server.description = s.description;
    if (server.name && server.url) settings.mcpServers.push(server);
  }
  for (const s of Array.isArray(stored.skills) ? stored.skills : []) {
    if (!isObject(s)) continue;
    const text = (v: unknown) => (typeof v === "string" ? v : "");
    const skill: AgentSkill = {
      id: text(s.id),
      name: text(s.name),
      description: text(s.description),
      instructions: text(s.instructions),
      enabled: s.enabled === true,
      workspaceIds: readTexts(s.workspaceIds),
    };
    if (skill.name && skill.instructions) settings.skills.push(skill);
  }
  return settings;
}

/** The stored settings, checked and defaulted; never fails. */
export function readAgentSettings(host: PageHost = browserPageHost()): AgentSettings {
  try {
    const raw = host.storage?.getItem(AGENT_SETTINGS_KEY);
    if (raw == null) return copyDefaults();
    return normalizeAgentSettings(JSON.parse(raw));
  } catch {
    return copyDefaults();
  }
}

export function saveAgentSettings(settings: AgentSettings, host: PageHost = browserPageHost()): void {
  host.storage?.setItem(AGENT_SETTINGS_KEY, JSON.stringify(settings));
  host.notify(AGENT_SETTINGS_EVENT);
}

/** Stores an "Always allow" choice: the exact command text, never a prefix. */
export function addAlwaysAllowedCommand(command: string, host: PageHost = browserPageHost()): void {
  const text = command.trim();
  if (!text) return;
  const settings = readAgentSettings(host);
  if (settings.alwaysAllowedCommands.includes(text)) return;
  settings.alwaysAllowedCommands.push(text);
  saveAgentSettings(settings, host);
}

export function isAlwaysAllowedCommand(command: string, settings: AgentSettings): boolean {
  const text = command.trim();
  return !!text && settings.alwaysAllowedCommands.includes(text);
}

export function isCommandDenied(command: string, settings: AgentSettings = readAgentSettings()): boolean {
  return matchesAnyCommand(command, settings.deniedPatterns);
}

export function isCommandAutoApproved(command: string, settings: AgentSettings = readAgentSettings(),
  context: CommandContext = {}): boolean {
  if (isCommandDenied(command, settings)) return false;
  if (isAlwaysAllowedCommand(command, settings)) return true;
  return settings.allowAll || matchesEveryCommand(command, settings.allowedPatterns, context);
}

export function shouldAutoApproveFileWrite(settings: AgentSettings = readAgentSettings()): boolean {
  const mode = settings.agentRuntime.permissionMode;
  return settings.allowAll || settings.allowFileWrite || mode === "bypass_permissions" || mode === "accept_edits";
}

export function shouldAutoApproveFileRemove(settings: AgentSettings = readAgentSettings()): boolean {
  return settings.allowAll || settings.allowFileRemove || settings.agentRuntime.permissionMode === "bypass_permissions";
}

export function getEnabledSkillsInstructions(workspaceId?: string, settings: AgentSettings = readAgentSettings()): string {
  return settings.skills
    .filter((s) => s.enabled && (!workspaceId || !s.workspaceIds.length || s.workspaceIds.includes(workspaceId)))
    .map((s) => `**Skill: ${s.name}**\n${s.instructions}`)
    .join("\n\n");
}
