// Runs a tool's shell text on a session's own exec channel: the command echoed into the session's terminal
// pane, the output cleaned for the model, a non-zero exit code told.

import { cleanExecText, displayForm, echoError, echoPreview, formatExecResult } from "../../lib/ai/tools/execText";
import type { ExecOutput, TesmoroApi } from "../../types/api";
import { writeLocalTerminalTranscript } from "../terminal/sessionState";

export const DEFAULT_EXEC_TIMEOUT_MS = 120_000;
export const SESSION_CANCELLED = "Error: Session cancelled.";

export interface ExecChannelOptions {
  displayCommand?: string;
  timeoutMs?: number;
  silent?: boolean;
  signal?: AbortSignal | null;
}

function sshApi(): TesmoroApi["ssh"] {
  const ssh = typeof window === "undefined" ? undefined : window.api?.ssh;
  if (!ssh) throw new Error("IPC bridge unavailable");
  return ssh;
}

function abortable(call: Promise<ExecOutput>, signal: AbortSignal | null | undefined): Promise<ExecOutput> {
  if (!signal) return call;
  return new Promise((resolve, reject) => {
    const onAbort = () => resolve({ error: "Session cancelled." });
    signal.addEventListener("abort", onAbort, { once: true });
    call.then(
      (v) => {
        signal.removeEventListener("abort", onAbort);
        resolve(v);
      },
      (e: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(e);
      },
    );
  });
}

export async function execViaSshChannel(sessionId: string, command: string, options: ExecChannelOptions = {}): Promise<string> {
  const ssh = sshApi();
  if (options.signal?.aborted) return SESSION_CANCELLED;
  const silent = options.silent ?? false;
  const echo = (text: string) => {
    if (!silent) writeLocalTerminalTranscript(sessionId, text);
  };
  echo("\r\n" + displayForm(options.displayCommand ?? command) + "\r\n");
  let reply: ExecOutput;
  try {
    reply = await abortable(ssh.execTool({ sessionId, command, timeoutMs: options.timeoutMs ?? DEFAULT_EXEC_TIMEOUT_MS }), options.signal);
  } catch (error) {
    reply = { error: error instanceof Error ? error.message : String(error) };
  }
  if ("error" in reply) {
    const result = "Error: " + reply.error;
    echo(echoError(result));
    return result;
  }
  const cleaned = cleanExecText(reply.stdout ?? "", reply.stderr ?? "");
  echo(echoPreview(cleaned, reply.code));
  return formatExecResult(cleaned, reply.code);
}

/** The 30-second exec of snapshots, probes, removals and searches; an {error} reply for a thrown call. */
export async function execPlain(sessionId: string, command: string): Promise<ExecOutput> {
  try {
    return await sshApi().exec({ sessionId, command });
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

/** A silent exec with its own limit, its raw reply. */
export async function execToolRaw(sessionId: string, command: string, timeoutMs: number): Promise<ExecOutput> {
  try {
    return await sshApi().execTool({ sessionId, command, timeoutMs });
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}
