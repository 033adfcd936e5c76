// Names and input shapes of another coding agent's tool set mapped onto our tools, and how each call is named
// and shown in the chat.

import { powershellWrapper } from "./commandForms";

type Input = Record<string, unknown>;

const first = (input: Input, ...names: string[]) => {
  for (const n of names) if (input[n] !== undefined && input[n] !== null && input[n] !== "") return input[n];
  return undefined;
};
const defined = (record: Input): Input => Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined));

export function normalizeClaudeToolInput(name: string, input: Input): { name: string; input: Input } {
  const i = input ?? {};
  switch (name) {
    case "Bash":
      return { name: "run_command", input: i };
    case "Read":
      return { name: "read_file", input: defined({ file_path: first(i, "file_path", "path"), offset: i.offset, limit: i.limit }) };
    case "Write":
      return { name: "write_file", input: defined({ file_path: first(i, "file_path", "path"), content: i.content }) };
    case "Edit":
      return {
        name: "str_replace",
        input: defined({ file_path: first(i, "file_path", "path"), old_string: i.old_string, new_string: i.new_string, replace_all: i.replace_all }),
      };
    case "Glob":
      return { name: "glob_files", input: defined({ pattern: i.pattern, path: i.path }) };
    case "Grep":
      return {
        name: "grep_files",
        input: defined({ pattern: i.pattern, path: i.path, file_pattern: first(i, "file_pattern", "include"), case_insensitive: i.case_insensitive }),
      };
    case "WebSearch":
      return { name: "web_search", input: defined({ query: i.query }) };
    case "WebFetch":
      return { name: "fetch_url", input: defined({ url: i.url, max_chars: i.max_chars }) };
    case "AskUserQuestion":
      return { name: "ask_question", input: i };
    case "PowerShell": {
      const script = String(first(i, "command", "script", "code") ?? "").trim();
      return {
        name: "run_command",
        input: defined({
          command: script ? powershellWrapper(script) : "",
          timeout: i.timeout,
          description: i.description ?? "Run PowerShell command",
          run_in_background: i.run_in_background,
        }),
      };
    }
    case "SendMessage":
      return {
        name: "spawn_agent",
        input: defined({
          description: first(i, "description", "to", "name") ?? "Follow-up task",
          prompt: first(i, "message", "prompt", "content") ?? "",
          name: first(i, "to", "name"),
          run_in_background: i.run_in_background,
          model: i.model,
          mode: i.mode,
          cwd: i.cwd,
        }),
      };
    case "Agent":
    case "Task":
      return { name: "spawn_agent", input: { ...i, prompt: first(i, "prompt", "task") ?? "" } };
    case "MCP":
      return { name: "mcp_call", input: defined({ server: i.server, tool: i.tool, arguments: i.arguments }) };
    default:
      return { name, input: i };
  }
}

const DISPLAY_NAMES: Record<string, string> = {
  run_command: "Bash", read_file: "Read", write_file: "Write", str_replace: "Edit", glob_files: "Glob", grep_files: "Grep",
  web_search: "WebSearch", fetch_url: "WebFetch", ask_question: "AskUserQuestion", spawn_agent: "Agent", mcp_call: "MCP",
};

export function toClaudePrimaryToolName(name: string): string {
  return DISPLAY_NAMES[name] ?? name;
}

const SILENT = new Set(["TodoWrite", "update_todo", "remember_session_note", "think"]);

/** Tools whose calls the chat does not show as tool messages. */
export function isClaudeSilentTool(name: string): boolean {
  return SILENT.has(name);
}

function textOf(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** The one-line text a call is shown with. */
export function displayCommandForClaudeTool(name: string, input: Input): string {
  const i = input ?? {};
  const path = textOf(i.file_path) || textOf(i.path);
  switch (name) {
    case "Bash":
    case "run_command":
      return textOf(i.command);
    case "Read":
    case "read_file":
      return `Read ${path}`.trim();
    case "Write":
    case "write_file":
      return `Write ${path}`.trim();
    case "Edit":
    case "str_replace":
      return `Edit ${path}`.trim();
    case "Glob":
    case "glob_files":
      return `Glob ${textOf(i.pattern)}`.trim();
    case "Grep":
    case "grep_files":
      return `Grep ${textOf(i.pattern)}`.trim();
    case "WebSearch":
    case "web_search":
      return `WebSearch ${textOf(i.query)}`.trim();
    case "WebFetch":
    case "fetch_url":
      return `WebFetch ${textOf(i.url)}`.trim();
    case "Agent":
    case "spawn_agent":
      return `Agent ${(textOf(i.prompt) || textOf(i.task)).slice(0, 80)}`.trim();
    default: {
      let json = "";
      try {
        json = JSON.stringify(i) ?? "";
      } catch {
        json = "";
      }
      return `${name} ${json.slice(0, 200)}`.trim();
    }
  }
}

export interface SlashCommandEntry {
  cmd: string;
  description: string;
  supported: boolean;
}

const slash = (cmd: string, description: string): SlashCommandEntry => ({ cmd, description, supported: true });

/** The composer's commands in the order the command list and /help show them. */
export const AGENT_RUNTIME_SLASH_COMMANDS: readonly SlashCommandEntry[] = [
  slash("/add-dir", "Add the current remote directory as AI context"),
  slash("/agents", "Show agent runtime configuration"),
  slash("/branch", "Show git branch context"),
  slash("/clear", "Start a new conversation"),
  slash("/commit", "Commit staged changes on the remote host"),
  slash("/compact", "Clear conversation history but keep a summary in context. Usage: /compact [instructions for summarization]"),
  slash("/config", "Open settings"),
  slash("/context", "Show active context sources"),
  slash("/copy", "Copy the last assistant response to clipboard"),
  slash("/cost", "Show token and API cost summary"),
  slash("/diff", "Show git diff of uncommitted changes"),
  slash("/doctor", "Show runtime and environment diagnostics"),
  slash("/export", "Export conversation to plain text"),
  slash("/files", "List files currently in AI context"),
  slash("/help", "Show available slash commands"),
  slash("/hooks", "Show runtime hook settings"),
  slash("/ide", "Show editor and IDE integration status"),
  slash("/init", "Create AGENTS.md in the current remote project"),
  slash("/mcp", "Show MCP server status"),
  slash("/memory", "Show session memory notes"),
  slash("/model", "Open model picker"),
  slash("/output-style", "Set or show the output style (default/concise/explanatory)"),
  slash("/permissions", "Show permission mode and approval rules"),
  slash("/plan", "Switch to plan mode"),
  slash("/rename", "Rename the current conversation"),
  slash("/resume", "Resume the last conversation"),
  slash("/review", "Review current git changes"),
  slash("/security", "Show last 20 permission denies with timestamp, tool name and path. Use /security export to copy to clipboard."),
  slash("/rewind", "Rewind conversation to a previous checkpoint"),
  slash("/skills", "Show configured agent skills"),
  slash("/stats", "Show detailed token usage and session statistics"),
  slash("/status", "Show current model, mode, and session info"),
  slash("/tasks", "Show local runtime tasks"),
  slash("/theme", "Show theme and open settings"),
  slash("/usage", "Show compatibility feature summary"),
];
