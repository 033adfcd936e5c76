// The tool runner of one send: maps compatibility names, checks inputs, serves the runtime, task and utility
// tools, asks the permission policy, runs the file and command tools on the agent's session, records the
// outcome and cuts it for the model. The four guards wrap it.

import { readAgentSettings } from "../../lib/agentSettings/agentSettings";
import { buildPermissionFingerprint, evaluateToolPermission, recordDeniedPermission } from "../../lib/agentPolicy/permissionPolicy";
import { matchesReadDenyPattern } from "../../lib/agentPolicy/remotePaths";
import { appendAgentRuntimeEvent } from "../../lib/ai/diagnostics";
import { normalizeClaudeToolInput, toClaudePrimaryToolName } from "../../lib/ai/tools/compatNames";
import { existsScript } from "../../lib/ai/tools/fileScripts";
import { clockSleep, cutForModel, guardToolRunner, systemClock, type GuardClock, type GuardedMeta } from "../../lib/ai/tools/guards";
import { NOTEBOOK_NEEDS_SESSION, NOTEBOOK_PATH_REQUIRED, notebookPath } from "../../lib/ai/tools/notebookEdit";
import { getToolByName, isToolMutative, validateToolInput } from "../../lib/ai/tools/registry";
import { applyTodoWrite, skillAnswer, sleepSeconds, sleptText, TODO_DISABLED, toolSearch, type TodoItem } from "../../lib/ai/tools/runtimeTools";
import { handleTaskTool } from "../../lib/ai/tools/taskTools";
import type { ToolRunner } from "../../lib/ai/toolLoopSupport";
import { browserPageHost } from "../../lib/pageStorage";
import { shellQuoteSingle } from "../../lib/terminal/shellText";
import { executeSftpTool } from "./askTools";
import { runCommandTool, executeToolCommand, type ToolSessionTarget } from "./commandTool";
import { execPlain } from "./execViaSshChannel";
import {
  checkSymlinkEscape, executeAgentReadFile, executeNotebookEditTool, executeRemoveFile, executeStrReplaceTool, executeWriteTool,
} from "./fileTools";
import { confirmWithUser, type ToolCallInfo, type ToolEnv } from "./toolEnv";
import { handleUtilityTool, questionWithLimits } from "./utilityTools";

export interface AskFileSource {
  sessionId: string;
  hostLabel?: string;
  workspacePath?: string | null;
  paneKind?: "terminal" | "sftp" | "editor";
}

export interface ToolRunnerContext {
  conversationId?: string | null;
  agentTarget: ToolSessionTarget | null;
  askFileSource?: AskFileSource | null;
  askCommandTarget?: ToolSessionTarget | null;
  /** Read at every result, so a changed setting holds from the next tool call on. */
  maxOutputChars(): number;
  /** From the send's session facts: the "Home directory: " and "Current working directory: " lines. */
  remoteHome: string | null;
  workingDirectory?: string | null;
  /** The tool bodies' binding: message list, confirmation queue, settings, abort. */
  env: ToolEnv;
  abortSignal?: AbortSignal | null;
  appendSessionMemory?(line: string): void;
  setCurrentActivity?(text: string | null): void;
  setTodoItemsTracked?(update: (items: TodoItem[]) => TodoItem[]): void;
  getTodoItems?(): TodoItem[];
  /** Shows a question and resolves with the answer (the confirmation module's queue when absent); null in a
   *  sub-agent, whose questions answer "not supported". */
  askQuestion?: ((question: string, options?: string[]) => Promise<string>) | null;
  spawnSubAgent?: ((task: string, options: Record<string, unknown>) => Promise<string>) | null;
  appendVerboseChunk?(chunk: string): void;
  appendPersistentMemory?(text: string): void;
  openBrowserTab?(url: string): void;
  provider?: string;
  providerModelId?: string;
  /** Time for the guards, pauses and question limits; the system clock when absent. */
  clock?: GuardClock;
}

// ---- read-before-write sets ------------------------------------------------------------------------------

const MAX_READ_SETS = 200;
const readSets = new Map<string, Set<string>>();

function readSetFor(conversationId: string | null | undefined): Set<string> {
  if (!conversationId) return new Set();
  let set = readSets.get(conversationId);
  if (!set) {
    if (readSets.size >= MAX_READ_SETS) readSets.delete(readSets.keys().next().value as string);
    readSets.set(conversationId, (set = new Set()));
  }
  return set;
}

// ---- activity line ---------------------------------------------------------------------------------------

function lastSegment(input: Record<string, unknown>): string {
  const v = [input.file_path, input.path, input.file].find((x) => typeof x === "string" && x.trim());
  return typeof v === "string" ? v.replace(/\/+$/, "").split("/").pop() ?? "" : "";
}

export function activityLine(name: string, input: Record<string, unknown>): string {
  const path = lastSegment(input);
  const first = (v: unknown, n: number) => (typeof v === "string" ? v.slice(0, n) : "");
  switch (name) {
    case "run_command": {
      const cmd = first(input.description, 40) || first(input.command, 40);
      return cmd ? `Running: ${cmd}` : "Running command…";
    }
    case "read_file": return path ? `Reading: ${path}` : "Reading file…";
    case "write_file": return path ? `Writing: ${path}` : "Writing file…";
    case "str_replace": return path ? `Editing: ${path}` : "Editing file…";
    case "remove_file": return path ? `Removing: ${path}` : "Removing file…";
    case "list_directory": return path ? `Listing: ${path}` : "Listing directory…";
    case "glob_files": return input.pattern ? `Glob: ${first(input.pattern, 30)}` : "Searching files…";
    case "grep_files": return input.pattern ? `Grep: ${first(input.pattern, 30)}` : "Searching content…";
    case "web_search": return input.query ? `Searching: ${first(input.query, 40)}` : "Searching web…";
    case "fetch_url": return "Fetching URL…";
    case "get_linter_errors": return "Checking linter…";
    case "spawn_agent": {
      const p = first(input.prompt, 40) || first(input.task, 40);
      return p ? `Sub-agent: ${p}…` : "Spawning sub-agent…";
    }
    case "TaskCreate": return "Creating task…";
    case "TaskUpdate": return "Updating task…";
    case "TaskOutput": return "Saving task output…";
    case "TaskStop": return "Stopping task…";
    case "Sleep": return "Waiting…";
    case "mcp_call": return `MCP: ${String(input.server ?? "")}/${String(input.tool ?? "")}`;
    default: return `${name}…`;
  }
}

// ---- runner ----------------------------------------------------------------------------------------------

const CANCELLED = new Set(["User cancelled the operation.", "User cancelled the command."]);
const isTrueText = (v: unknown) => v === true || (typeof v === "string" && v.trim().toLowerCase() === "true");
const pathOf = (input: Record<string, unknown>) => {
  const v = typeof input.file_path === "string" && input.file_path.trim() ? input.file_path : input.path;
  return typeof v === "string" ? v : "";
};

export function createToolRunner(context: ToolRunnerContext): ToolRunner {
  const clock = context.clock ?? systemClock;
  const readSet = readSetFor(context.conversationId);
  let agentCwd: string | null = context.agentTarget?.cwdHint ?? context.workingDirectory ?? null;
  let todos: TodoItem[] = [];
  const signal = context.abortSignal ?? context.env.signal ?? null;
  const sleep = (ms: number) => clockSleep(clock, ms);
  const conversation = context.conversationId ?? undefined;

  const base: ToolRunner = async (sentName, sentInput, meta) => {
    const scope = (meta as GuardedMeta | undefined)?.scope;
    if (signal?.aborted) return "Error: Session cancelled.";
    const mapped = normalizeClaudeToolInput(sentName, sentInput ?? {});
    const name = getToolByName(mapped.name)?.name ?? mapped.name;
    const input = mapped.input;
    const displayName = toClaudePrimaryToolName(sentName);
    const started = clock.now();
    const call: ToolCallInfo = { toolCallId: meta?.toolCallId, toolName: displayName, toolInput: sentInput, scope };

    const finish = (result: string): string => {
      context.setCurrentActivity?.(null);
      const cancelled = CANCELLED.has(result) || result.startsWith("User denied");
      if (cancelled) recordDeniedPermission(context.conversationId, buildPermissionFingerprint(name, input));
      if (result.startsWith("Error:") && name !== "get_linter_errors") context.appendSessionMemory?.(`[${name}] ${result.slice(0, 240)}`);
      const settings = readAgentSettings();
      try {
        let json = "";
        try {
          json = JSON.stringify(input) ?? "";
        } catch {
          json = "";
        }
        appendAgentRuntimeEvent({
          type: "tool", conversationId: conversation, toolName: displayName,
          status: cancelled ? "cancelled" : result.startsWith("Error:") ? "error" : "success",
          durationMs: clock.now() - started,
          detail: settings.agentRuntime.hooksEnabled ? `input:${json.slice(0, 500)}\noutput:${result}` : result.slice(0, 240),
        });
      } catch {
        // a diagnostics failure never changes the result
      }
      if (context.appendVerboseChunk && name !== "TodoWrite") {
        const out = result.length > 400 ? result.slice(0, 400) + "…" : result;
        context.appendVerboseChunk(`\n\`\`\`tool-verbose\n[${displayName}]\nInput: ${JSON.stringify(sentInput ?? {}, null, 2)}\nOutput: ${out}\n\`\`\`\n`);
      }
      return cutForModel(result, context.maxOutputChars());
    };

    const problem = validateToolInput(name, input);
    if (problem) return finish("Error: " + problem);
    if (name !== "TodoWrite") context.setCurrentActivity?.(activityLine(name, input));

    const runtime = await runtimeTool(name, sentName, input);
    if (runtime !== null) return finish(runtime);
    const task = await handleTaskTool(name, input, {
      conversationId: context.conversationId,
      tasksEnabled: readAgentSettings().agentRuntime.tasksEnabled,
      host: browserPageHost(),
      exec: (sessionId, command) => execPlain(sessionId, command),
    });
    if (task !== null) return finish(task);
    const permit = async (toolName = name, toolInput = input): Promise<string | null> => {
      const decision = await evaluateToolPermission({
        conversationId: context.conversationId, toolName, toolInput, workingDirectory: agentCwd, remoteHome: context.remoteHome,
      });
      const permissionPath = (pathOf(toolInput) || (typeof toolInput.command === "string" ? toolInput.command : "")).trim();
      try {
        appendAgentRuntimeEvent({
          type: "permission", conversationId: conversation, toolName: displayName, action: decision.action, reason: decision.reason,
          ...(permissionPath ? { path: permissionPath } : {}),
        });
      } catch {
        // recorded best effort
      }
      if (decision.action === "deny") {
        recordDeniedPermission(context.conversationId, decision.fingerprint);
        return "Error: " + decision.reason;
      }
      call.decision = decision.action;
      return null;
    };

    // A notebook edit rewrites a file: the policy judges it as the write it is.
    if (sentName === "NotebookEdit") {
      const target = context.agentTarget;
      if (!target) return finish(NOTEBOOK_NEEDS_SESSION);
      const path = notebookPath(input);
      if (!path) return finish(NOTEBOOK_PATH_REQUIRED);
      const refused = await permit("write_file", { file_path: path });
      if (refused) return finish(refused);
      const escape = await checkSymlinkEscape(target.sessionId, path, agentCwd);
      if (escape) return finish(escape);
      return finish(await executeNotebookEditTool(context.env, { ...call, sessionId: target.sessionId, path, input }));
    }

    // The search tools get the policy's verdict on their root before any script runs.
    if (name === "glob_files" || name === "grep_files") {
      const refused = await permit();
      if (refused) return finish(refused);
      if (call.decision === "ask") {
        const root = typeof input.path === "string" && input.path.trim() ? input.path.trim() : ".";
        const sessionId = context.agentTarget?.sessionId ?? context.askFileSource?.sessionId ?? "";
        const approved = await confirmWithUser(context.env, call, { command: `${name} ${String(input.pattern ?? "")} in ${root}`, sessionId });
        if (!approved) return finish("User cancelled the operation.");
      }
    }
    const utility = await handleUtilityTool(name, sentName, input, {
      agentTarget: context.agentTarget,
      askFileSource: context.askFileSource ?? null,
      appendSessionMemory: context.appendSessionMemory,
      appendPersistentMemory: context.appendPersistentMemory,
      openBrowserTab: context.openBrowserTab,
      askQuestion: context.askQuestion === null ? null : (question, options, s) => questionWithLimits(question, options, signal, s, sleep, context.askQuestion ?? undefined),
      spawnSubAgent: context.spawnSubAgent ?? null,
      abortSignal: signal,
      agentCwd: () => agentCwd,
      sleep,
    }, scope);
    if (utility !== null) return finish(utility);

    if (name !== "glob_files" && name !== "grep_files") {
      const refused = await permit();
      if (refused) return finish(refused);
    }
    return finish(await hostTool(name, input, call));
  };

  async function runtimeTool(name: string, sentName: string, input: Record<string, unknown>): Promise<string | null> {
    if (name === "TodoWrite") {
      if (!readAgentSettings().enableTodoPlanning) return TODO_DISABLED;
      const previous = context.getTodoItems?.() ?? todos;
      const { items, answer } = applyTodoWrite(input.todos, previous);
      todos = items;
      context.setTodoItemsTracked?.(() => items);
      const active = items.find((i) => i.status === "in_progress");
      context.setCurrentActivity?.(active ? active.activeForm : null);
      return answer;
    }
    if (sentName === "ToolSearch") return toolSearch(input.query, input.max_results);
    if (sentName === "Sleep") {
      const n = sleepSeconds(input.seconds);
      await new Promise<void>((resolve) => {
        const cancel = clock.setTimer(resolve, n * 1000);
        signal?.addEventListener("abort", () => {
          cancel();
          resolve();
        }, { once: true });
      });
      return sleptText(n);
    }
    if (sentName === "Skill") return skillAnswer(readAgentSettings().skills, input);
    return null;
  }

  async function hostTool(name: string, input: Record<string, unknown>, call: ToolCallInfo): Promise<string> {
    const target = context.agentTarget;
    const env = context.env;
    if (!target) return askTool(name, input, call);
    const sessionId = target.sessionId;
    switch (name) {
      case "list_directory": {
        const path = typeof input.path === "string" ? input.path.trim() : "";
        if (!path) return "Error: path is required.";
        return executeToolCommand(env, {
          ...call, target, command: `ls -la ${shellQuoteSingle(path)}`, toolName: "list_directory", requireConfirmation: call.decision === "ask",
        });
      }
      case "run_command":
        return runCommandTool({
          env, target, conversationId: context.conversationId, tasksEnabled: readAgentSettings().agentRuntime.tasksEnabled,
          getCwd: () => agentCwd, setCwd: (d) => void (agentCwd = d),
        }, input, call);
      case "remove_file":
        return executeRemoveFile(env, { ...call, sessionId, file_path: pathOf(input), recursive: isTrueText(input.recursive) });
      case "write_file": {
        const path = pathOf(input);
        const escape = await checkSymlinkEscape(sessionId, path, agentCwd);
        if (escape) return escape;
        if (!readSet.has(path)) {
          const reply = await execPlain(sessionId, existsScript(path));
          if (!("error" in reply) && reply.stdout.includes("__EXISTS__")) {
            return `Error: File "${path}" already exists but has not been read in this session. You MUST read the file using read_file before completely overwriting it to avoid accidental data loss.`;
          }
        }
        return executeWriteTool(env, { ...call, sessionId, file_path: path, content: String(input.content ?? "") });
      }
      case "read_file": {
        const path = pathOf(input);
        const escape = await checkSymlinkEscape(sessionId, path, agentCwd);
        if (escape) return escape;
        if (matchesReadDenyPattern(path, readAgentSettings().fileReadDenyPatterns)) {
          return `Error: reading "${path}" is blocked by the File Read Deny Patterns in agent settings.`;
        }
        readSet.add(path);
        return executeAgentReadFile(env, {
          ...call, sessionId, file_path: path,
          offset: input.offset === undefined ? undefined : Number(input.offset),
          limit: input.limit === undefined ? undefined : Number(input.limit),
        });
      }
      case "str_replace":
        return executeStrReplaceTool(env, {
          ...call, sessionId, file_path: pathOf(input), oldString: String(input.old_string ?? ""), newString: String(input.new_string ?? ""),
          replaceAll: isTrueText(input.replace_all),
        });
      default:
        return `Tool ${name} not available in current mode.`;
    }
  }

  async function askTool(name: string, input: Record<string, unknown>, call: ToolCallInfo): Promise<string> {
    const source = context.askFileSource;
    if (!source || !["read_file", "list_directory", "run_command"].includes(name)) return `Tool ${name} not available in current mode.`;
    const commandTarget = context.askCommandTarget ?? null;
    if (name === "read_file" && commandTarget) {
      const path = pathOf(input);
      readSet.add(path);
      return executeAgentReadFile(context.env, {
        ...call, sessionId: commandTarget.sessionId, file_path: path,
        offset: input.offset === undefined ? undefined : Number(input.offset),
        limit: input.limit === undefined ? undefined : Number(input.limit),
      });
    }
    return executeSftpTool(context.env, name, input, source, commandTarget, call);
  }

  const settings = () => readAgentSettings();
  return guardToolRunner(base, {
    clock,
    isMutative: (name) => isToolMutative(name) || name === "NotebookEdit",
    retries: () => ({ never: 0, safe_once: 1, safe_twice: 2 })[settings().agentRuntime.retryPolicy],
    commandTimeoutSec: () => settings().commandTimeoutSec,
    aborted: () => !!signal?.aborted,
  });
}
