// run_command on a host: the validator, the user's approval, the foreground wrapper that reports the
// command's own exit status and where it ended, and the detached background form recorded as a task.

import { isCommandAutoApproved, isCommandDenied, shouldAutoApproveFileRemove } from "../../lib/agentSettings/agentSettings";
import { isSafeCommand } from "../../lib/agentPolicy/commandClassification";
import { getDestructiveCommandWarning, interpretCommandResult, isRemoveCommand, parseSingleDeletedFilePath } from "../../lib/agentPolicy/commandMeaning";
import { validateBashCommand } from "../../lib/agentPolicy/commandValidator";
import { trimToolOutput } from "../../lib/ai/conversation";
import {
  backgroundLogPath, backgroundScript, cwdPrefix, foregroundScript, isSafeCwd, POWERSHELL_MISSING, takeCwdMarker, takeExitCode,
} from "../../lib/ai/tools/commandForms";
import { effectiveCommandTimeout } from "../../lib/ai/tools/definitions";
import { buildFileDiffPreview } from "../../lib/ai/tools/fileDiff";
import { createStoredTask } from "../../lib/ai/tools/taskStore";
import { BACKGROUND_KIND } from "../../lib/ai/tools/taskTools";
import { browserPageHost } from "../../lib/pageStorage";
import { randomId } from "../../lib/randomId";
import { shellQuoteSingle } from "../../lib/terminal/shellText";
import { getAgentSessionCwd, setAgentSessionCwd } from "../terminal/sessionState";
import { execPlain, execViaSshChannel } from "./execViaSshChannel";
import { readRemoteFileSnapshot } from "./fileTools";
import { confirmWithUser, CONNECTION_RETRY_WAIT_MS, isConnectionError, toolMessage, type ToolCallInfo, type ToolEnv } from "./toolEnv";

export const USER_CANCELLED_COMMAND = "User cancelled the command.";

export interface ToolSessionTarget {
  paneId?: string;
  hostId?: string | null;
  hostLabel?: string;
  sessionId: string;
  workspacePath?: string | null;
  editorPath?: string | null;
  cwdHint?: string | null;
}

export interface ToolCommandRequest extends ToolCallInfo {
  target: ToolSessionTarget;
  command: string;
  requireConfirmation?: boolean;
}

function inputTimeout(input: Record<string, unknown> | undefined): number | null {
  const t = input?.timeout;
  if (typeof t === "number" && Number.isFinite(t)) return t;
  if (typeof t === "string") {
    const m = /^\s*(-?\d+)/.exec(t);
    if (m) return Number(m[1]);
  }
  return null;
}

/** Runs one command text on the target's session after the validator and, when needed, the user. */
export async function executeToolCommand(env: ToolEnv, request: ToolCommandRequest, execText?: string, present: (result: string) => string = (r) => r): Promise<string> {
  const { target, command } = request;
  const toolName = request.toolName ?? "run_command";
  const call = { ...request, toolName };
  const message = (output: string, status: "approved" | "error" | "cancelled", fileDiff?: unknown) =>
    env.appendToolResult(toolMessage(call, { command, output: trimToolOutput(output), status, sessionId: target.sessionId, ...(fileDiff ? { fileDiff } : {}) }));
  const directory = getAgentSessionCwd(target.sessionId) ?? target.cwdHint ?? null;
  const refusal = validateBashCommand(command, { workingDirectory: directory });
  if (refusal) {
    message("Error: " + refusal, "error");
    return "Error: " + refusal;
  }
  const removedPath = parseSingleDeletedFilePath(command);
  const removedSnapshot = removedPath ? await readRemoteFileSnapshot(target.sessionId, removedPath) : null;
  const settings = env.settings();
  const requireConfirmation = request.requireConfirmation ?? true;
  let approved = !requireConfirmation;
  if (!approved && !isCommandDenied(command, settings)) {
    approved = isRemoveCommand(command)
      ? shouldAutoApproveFileRemove(settings)
      : isCommandAutoApproved(command, settings, { workingDirectory: directory }) || isSafeCommand(command, { workingDirectory: directory });
  }
  if (!approved) {
    const ok = await confirmWithUser(env, call, { command, sessionId: target.sessionId, warning: getDestructiveCommandWarning(command) ?? undefined });
    if (!ok) {
      message(USER_CANCELLED_COMMAND, "cancelled");
      return USER_CANCELLED_COMMAND;
    }
    if (request.scope?.expired) return "Error: the command was not run: its call had already ended.";
  }
  const body = execText ?? command;
  const wrapped = directory ? `cd -- ${shellQuoteSingle(directory)} && (\n${body}\n)` : body;
  const timeoutMs = inputTimeout(request.toolInput) ?? settings.commandTimeoutSec * 1000;
  const run = () => execViaSshChannel(target.sessionId, wrapped, { displayCommand: command, timeoutMs, signal: env.signal });
  let result = await run();
  if (isConnectionError(result) && !env.signal?.aborted) {
    await env.sleep(CONNECTION_RETRY_WAIT_MS);
    const ping = await execPlain(target.sessionId, "echo ok");
    if (!("error" in ping)) result = await run();
  }
  const { code } = takeExitCode(result);
  const meaning = interpretCommandResult(command, code);
  let full = result;
  if (code !== 0 && meaning.message) full = `${result}\n${meaning.message}`;
  full = present(full);
  const diff = removedPath && removedSnapshot && !meaning.isError ? buildFileDiffPreview(removedPath, removedSnapshot.text, null) : undefined;
  message(full, meaning.isError ? "error" : "approved", diff);
  return full;
}

export interface RunCommandDeps {
  env: ToolEnv;
  target: ToolSessionTarget;
  conversationId?: string | null;
  tasksEnabled: boolean;
  getCwd(): string | null;
  setCwd(directory: string): void;
}

/** The agent's run_command: foreground with the directory carried over, or detached in the background. */
export async function runCommandTool(deps: RunCommandDeps, input: Record<string, unknown>, call: ToolCallInfo): Promise<string> {
  const command = typeof input.command === "string" ? input.command : "";
  const refusal = validateBashCommand(command, { workingDirectory: deps.getCwd() });
  if (refusal) return "Error: " + refusal;
  const given = input.timeout === undefined ? NaN : Number(input.timeout);
  const toolInput: Record<string, unknown> = { ...(call.toolInput ?? input) };
  // Without a timeout of its own, the command runs with the settings' limit.
  if (Number.isFinite(given)) toolInput.timeout = Math.min(600000, effectiveCommandTimeout(given));
  else delete toolInput.timeout;
  const prefix = cwdPrefix(deps.getCwd());
  const request: ToolCommandRequest = { ...call, target: deps.target, command, requireConfirmation: true, toolInput };
  if (input.run_in_background === true) {
    const id = randomId();
    const logPath = backgroundLogPath(id);
    let pid: string;
    try {
      pid = (await executeToolCommand(deps.env, request, backgroundScript(prefix, command, logPath))).trim();
    } catch (error) {
      return `Error starting background command: ${error instanceof Error ? error.message : String(error)}`;
    }
    if (pid.startsWith("Error:") || pid.startsWith("User ")) return pid;
    pid = pid.split("\n")[0].trim();
    let note = "";
    if (deps.conversationId && deps.tasksEnabled) {
      const description = typeof input.description === "string" ? input.description.trim() : "";
      const subject = (description || command).trim().slice(0, 120) || "Background command";
      const active = (description || command).slice(0, 80);
      const task = createStoredTask(deps.conversationId, {
        subject,
        description: command,
        activeForm: active ? `Running ${active}` : "Running background command",
        status: "in_progress",
        metadata: { kind: BACKGROUND_KIND, pid, logPath, sessionId: deps.target.sessionId, command },
      }, browserPageHost());
      note = ` Task: #${task.id}.`;
    }
    return `Command running in background with PID: ${pid}. Output is being written to: ${logPath}.${note}`;
  }
  let ended: string | null = null;
  // The marker line names where the command ended; neither the card nor the model sees it.
  const present = (result: string) => {
    const { text, cwd } = takeCwdMarker(result);
    ended = cwd;
    if (cwd === null) return result;
    return /^\[exit code:/.test(text) || text === "" ? `(no output)${text ? "\n" + text : ""}` : text;
  };
  const shown = await executeToolCommand(deps.env, request, foregroundScript(prefix, command), present);
  const cwd = ended as string | null;
  if (cwd !== null && cwd !== "." && isSafeCwd(cwd)) {
    deps.setCwd(cwd);
    setAgentSessionCwd(deps.target.sessionId, cwd);
  }
  if (shown.includes(POWERSHELL_MISSING)) return "Error: PowerShell is not installed on the target system.";
  return shown;
}
