// The shell texts run_command sends: the foreground wrapper that reports the command's own exit status and
// the directory it ended in, the detached background form, and the PowerShell bridge.

import { shellQuoteSingle } from "../../terminal/shellText";

export const CWD_SENTINEL = "__TESMORO_CWD__";
export const POWERSHELL_MISSING = "__TESMORO_POWERSHELL_MISSING__";
export const BACKGROUND_LOG_SWEEP =
  "find /tmp -maxdepth 1 -name 'tesmoro_bg_*.log' -type f -mtime +7 -print -delete 2>/dev/null | head -50 > /dev/null;";

/** The "cd" to the runner's working directory that goes before a command, or "" without one. */
export function cwdPrefix(directory: string | null | undefined): string {
  return directory ? `cd ${shellQuoteSingle(directory)} 2>/dev/null && ` : "";
}

/**
 * A foreground command in a group of its own: its exit status is kept past the marker line, an "&" or a
 * heredoc at its end still parses, and the marker is printed on a line of its own.
 */
export function foregroundScript(prefix: string, command: string): string {
  return `${prefix}{\n${command}\n}\n__tesmoro_rc=$?; printf '\\n${CWD_SENTINEL}:%s\\n' "$PWD"; exit $__tesmoro_rc`;
}

/** The whole command detached under one shell, so a chain runs in the background whole; prints the PID. */
export function backgroundScript(prefix: string, command: string, logPath: string): string {
  return `${prefix}${BACKGROUND_LOG_SWEEP} nohup sh -c ${shellQuoteSingle(command)} > ${logPath} 2>&1 < /dev/null & echo $!`;
}

export function backgroundLogPath(id: string): string {
  return `/tmp/tesmoro_bg_${id}.log`;
}

/** A directory the runner may take over and put into later commands. */
export function isSafeCwd(value: string): boolean {
  return value.length >= 1 && value.length <= 4096 && value.startsWith("/") && !/[\u0000-\u001f\u007f`$"'\\]/.test(value);
}

/** The result without the marker line, and the directory the marker named (null without a marker). */
export function takeCwdMarker(result: string): { text: string; cwd: string | null } {
  const at = result.lastIndexOf(CWD_SENTINEL + ":");
  if (at < 0) return { text: result, cwd: null };
  const rest = result.slice(at + CWD_SENTINEL.length + 1);
  const end = rest.indexOf("\n");
  const cwd = (end < 0 ? rest : rest.slice(0, end)).trim();
  const after = end < 0 ? "" : rest.slice(end + 1);
  return { text: (result.slice(0, at).replace(/\s+$/, "") + (after ? "\n" + after : "")).replace(/^\n+/, ""), cwd };
}

/** The exit code of a result's "[exit code: N]" note, and the result without it. */
export function takeExitCode(result: string): { text: string; code: number } {
  const m = /\[exit code: (-?\d+)\]\n?/.exec(result);
  if (m) return { text: (result.slice(0, m.index) + result.slice(m.index + m[0].length)).trim(), code: Number(m[1]) };
  return { text: result, code: result.startsWith("Error:") ? 1 : 0 };
}

/** Runs a PowerShell script where one is installed; the script travels as one single-quoted shell word. */
export function powershellWrapper(script: string): string {
  const q = shellQuoteSingle(script);
  return `if command -v pwsh >/dev/null 2>&1; then pwsh -NoLogo -NoProfile -Command ${q}; elif command -v powershell >/dev/null 2>&1; then powershell -NoLogo -NoProfile -Command ${q}; else echo "${POWERSHELL_MISSING}"; exit 127; fi`;
}

/** A task's PID as the host may be asked to signal it: a whole number of at least 2 (never -1, 0 or init). */
export function isSignallablePid(pid: string): boolean {
  return /^[1-9][0-9]*$/.test(pid) && Number(pid) >= 2;
}

const BACKGROUND_LOG = /^\/tmp\/tesmoro_bg_[A-Za-z0-9_-]+\.log$/;

/**
 * Stops a background command: the detached shell is held first, so it cannot start the chain's next program
 * between its children's end and its own (a just-started chain then left its program running), then its
 * children end, then the shell itself (its TERM lands as it is let go).
 */
export function taskStopScript(pid: string, logPath: string | null): string {
  let script = `if kill -0 ${pid} 2>/dev/null; then kill -STOP ${pid} 2>/dev/null; pkill -TERM -P ${pid} 2>/dev/null; kill -TERM ${pid} 2>/dev/null; kill -CONT ${pid} 2>/dev/null; echo "__STOPPED__"; else echo "__MISSING__"; fi`;
  if (logPath && BACKGROUND_LOG.test(logPath)) script += `; rm -f ${shellQuoteSingle(logPath)} 2>/dev/null || true`;
  return script;
}
