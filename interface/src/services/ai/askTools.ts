// Ask mode's reading, listing and commands: through a terminal on the source's host when there is one, else
// through the SFTP commands; commands are held to those that write nothing.

import { refusalTexts, tryParse } from "../../lib/agentPolicy/commandClassification";
import { shellQuoteSingle } from "../../lib/terminal/shellText";
import { executeToolCommand, type ToolSessionTarget } from "./commandTool";
import { toolMessage, type ToolCallInfo, type ToolEnv } from "./toolEnv";

export interface AskSource {
  sessionId: string;
  paneKind?: "terminal" | "sftp" | "editor";
}

export const ASK_MODE_BLOCKED =
  "Error: This command is blocked in Ask mode. Ask mode is read-only — switch to Agent mode for write/delete operations.";
const NO_TERMINAL = "Tool run_command is not available because no connected terminal session matches this context.";
const SFTP_READ_LIMIT = 102_400;

/** A command that could change the host: removals, moves, copies, mode changes, sudo, or output into a file. */
export function isAskModeWrite(command: string): boolean {
  for (const [text] of refusalTexts(command)) {
    const t = (text ?? "").trim().toLowerCase();
    if (/^(rm|rmdir|unlink)\s/.test(t)) return true;
    if (/^find\b/.test(t) && t.includes("-delete")) return true;
    if (/^(mv|cp|chmod|chown|tee|dd|sudo)\s/.test(t)) return true;
  }
  const line = tryParse(command.trim());
  if (!line) return /(^|[^&\d>])>>?\s*[^\s&>]/.test(command);
  // An output redirection whose token carries no descriptor ("2>") or "&" of its own.
  return line.tokens.some((t, i) => t.kind === "redirect" && /^>>?$/.test(t.value) && line.tokens[i + 1] !== undefined);
}

export async function executeSftpTool(env: ToolEnv, name: string, input: Record<string, unknown>, source: AskSource, terminal: ToolSessionTarget | null, call: ToolCallInfo): Promise<string> {
  const message = (command: string, output: string, status: "approved" | "error", sessionId: string) =>
    env.appendToolResult(toolMessage(call, { command, output, status, sessionId }));
  if (name === "run_command") {
    const command = typeof input.command === "string" ? input.command.trim() : "";
    if (!terminal) {
      message(command, NO_TERMINAL, "error", source.sessionId);
      return NO_TERMINAL;
    }
    if (isAskModeWrite(command)) {
      message(command, ASK_MODE_BLOCKED, "error", terminal.sessionId);
      return ASK_MODE_BLOCKED;
    }
    return executeToolCommand(env, { ...call, target: terminal, command, requireConfirmation: call.decision === "ask" });
  }
  const raw = [input.file_path, input.path].find((v) => typeof v === "string" && v.trim());
  const path = typeof raw === "string" ? raw.trim() : "";
  const display = `${name} ${path}`;
  if (!path) {
    message(display, "Missing path.", "error", source.sessionId);
    return "Missing path.";
  }
  if (source.paneKind === "terminal" && terminal) {
    const command = (name === "read_file" ? "cat " : "ls -la ") + shellQuoteSingle(path);
    return executeToolCommand(env, { ...call, target: terminal, command, toolName: name, requireConfirmation: false });
  }
  const sftp = window.api?.sftp;
  try {
    if (!sftp) throw new Error("IPC bridge unavailable");
    let out: string;
    if (name === "read_file") {
      const reply: unknown = await sftp.readFile(source.sessionId, path);
      if (reply && typeof reply === "object" && "error" in reply) throw new Error(String((reply as { error: unknown }).error));
      const text = String(reply ?? "");
      out = text.length > SFTP_READ_LIMIT ? `${text.slice(0, SFTP_READ_LIMIT)}\n\n[File truncated - showing first ${SFTP_READ_LIMIT} chars of ${text.length}]` : text;
    } else {
      const reply: unknown = await sftp.list(source.sessionId, path);
      if (reply && typeof reply === "object" && !Array.isArray(reply) && "error" in reply) throw new Error(String((reply as { error: unknown }).error));
      const entries = Array.isArray(reply) ? (reply as Record<string, unknown>[]) : [];
      const rights = (e: Record<string, unknown>) => ["user", "group", "other"].map((k) => (typeof e[k] === "string" ? e[k] : "---")).join("");
      out = [`Listing for ${path}:`, ...entries.map((e) => {
        const kind = e.type === "dir" || e.type === "directory" ? "dir" : e.type === "link" || e.type === "symlink" ? "link" : "file";
        return `${kind}\t${typeof e.size === "number" ? e.size : "-"}\t${rights(e)}\t${String(e.name ?? "")}`;
      })].join("\n");
    }
    message(display, out, "approved", source.sessionId);
    return out;
  } catch (error) {
    const text = "Error: " + (error instanceof Error ? error.message : String(error));
    message(display, text, "error", source.sessionId);
    return text;
  }
}
