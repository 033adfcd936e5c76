// The agent's file tools on a host: read, write, edit and remove, each a short script over the session's exec
// channels. An existing file may only be overwritten or edited after a full read and while it is unchanged;
// a write lands whole or not at all.

import { shouldAutoApproveFileRemove, shouldAutoApproveFileWrite } from "../../lib/agentSettings/agentSettings";
import { base64ToBytes, arrayBufferToBase64 } from "../../lib/base64";
import { buildFileDiffPreview } from "../../lib/ai/tools/fileDiff";
import {
  applyStrReplace, existsScript, hasBinaryExtension, isBlockedDevicePath, MAX_READ_OUTPUT_CHARS, MAX_WRITE_CHARS,
  numberedRange, parseProbe, parseRangeHeader, parseWriteHash, probeScript, rangeReadScript, READ_PRECHECK_BYTES,
  realpathScript, removeScript, RM_OK, similarNamesScript, sliceRemoteTextByLines, snapshotPayload, snapshotScript,
  stripWriteMarkers, SUDO_PASSWORD_MARKERS, textLines, validateRemotePath, WHOLE_READ_MAX_BYTES, WHOLE_READ_MAX_CHARS,
  WRITE_CHUNK_CHARS, WRITE_SUDO, writeChunkScript, writeFinalScript, DEFAULT_READ_LINES, type PathProbe,
} from "../../lib/ai/tools/fileScripts";
import { applyNotebookEdit } from "../../lib/ai/tools/notebookEdit";
import { isInside, normalizePath } from "../../lib/agentPolicy/remotePaths";
import { randomId } from "../../lib/randomId";
import { trimToolOutput } from "../../lib/ai/conversation";
import { execPlain, execToolRaw, execViaSshChannel } from "./execViaSshChannel";
import {
  confirmWithUser, CONNECTION_RETRY_WAIT_MS, isConnectionError, sha256Hex, sha256HexUtf8, toolMessage,
  type ToolCallInfo, type ToolEnv,
} from "./toolEnv";

const MIB = 1024 * 1024;
const SYMLINK_CHECK_MS = 5000;

export const USER_CANCELLED_OPERATION = "User cancelled the operation.";
export const NOT_UTF8_WRITE = "Error: File is not valid UTF-8; writing it would replace bytes it does not show.";
const NOT_UTF8_NOTE = "\n\n[Note: this file is not valid UTF-8; bytes that are not were shown as replacement characters (U+FFFD).]";
const SUDO_TEXT =
  "Error: File write failed — the remote server requires a sudo password for this path. The agent cannot provide a password interactively. Consider using a path you have write permission to, or configure passwordless sudo on the server.";

// ---- read state ------------------------------------------------------------------------------------------

export interface RemoteReadState {
  timestamp: number;
  isPartialView: boolean;
  offset?: number;
  limit?: number;
}

const readStates = new Map<string, RemoteReadState>();
const key = (sessionId: string, path: string) => `${sessionId}:${path}`;

export function rememberRemoteFileRead(sessionId: string, path: string, state: RemoteReadState): void {
  readStates.set(key(sessionId, path), state);
}

export function getRemoteFileReadState(sessionId: string, path: string): RemoteReadState | null {
  return readStates.get(key(sessionId, path)) ?? null;
}

/** Forgets every remembered read, or those of one session. */
export function clearRemoteReadState(sessionId?: string): void {
  if (sessionId === undefined) readStates.clear();
  else for (const k of [...readStates.keys()]) if (k.startsWith(sessionId + ":")) readStates.delete(k);
}

// ---- shared routines -------------------------------------------------------------------------------------

export interface Snapshot {
  text: string;
  bytes: number;
  validUtf8: boolean;
}

function decodeBytes(bytes: Uint8Array): Snapshot {
  try {
    return { text: new TextDecoder("utf-8", { fatal: true }).decode(bytes), bytes: bytes.length, validUtf8: true };
  } catch {
    return { text: new TextDecoder("utf-8").decode(bytes), bytes: bytes.length, validUtf8: false };
  }
}

function decodePayload(payload: string): Snapshot | null {
  if (payload === "") return { text: "", bytes: 0, validUtf8: true };
  const bytes = base64ToBytes(payload);
  return bytes ? decodeBytes(bytes) : null;
}

/** The file's content, or null when it is missing, unreadable or the reply broken. */
export async function readRemoteFileSnapshot(sessionId: string, path: string): Promise<Snapshot | null> {
  const reply = await execPlain(sessionId, snapshotScript(path));
  if ("error" in reply) return null;
  const payload = snapshotPayload(reply.stdout);
  return payload === null ? null : decodePayload(payload);
}

/** Kind, size, lines and modification time of a path; an error text for a failed exec. */
export async function probeRemotePath(sessionId: string, path: string): Promise<PathProbe | { error: string }> {
  const reply = await execPlain(sessionId, probeScript(path));
  if ("error" in reply) return { error: reply.error };
  return parseProbe(reply.stdout) ?? { error: "unreadable reply to the file probe" };
}

export async function getRemoteFileMtimeMs(sessionId: string, path: string): Promise<number | null> {
  const probe = await probeRemotePath(sessionId, path);
  return "error" in probe ? null : probe.mtimeMs;
}

function mib(bytes: number): string {
  return (bytes / MIB).toFixed(1);
}

/** Refuses a path inside the working directory that resolves outside it. */
export async function checkSymlinkEscape(sessionId: string, path: string, workingDirectory: string | null): Promise<string | null> {
  if (!workingDirectory || !path.startsWith("/")) return null;
  const cwd = normalizePath(workingDirectory);
  if (!isInside(normalizePath(path), cwd)) return null;
  try {
    const reply = await execToolRaw(sessionId, realpathScript(path), SYMLINK_CHECK_MS);
    if ("error" in reply) return null;
    const resolved = reply.stdout.trim();
    if (!resolved || isInside(normalizePath(resolved), cwd)) return null;
    return `Error: path resolves outside workspace via symlink — resolved to ${resolved}`;
  } catch {
    return null;
  }
}

// ---- read ------------------------------------------------------------------------------------------------

export interface ReadRequest extends ToolCallInfo {
  sessionId: string;
  file_path: string;
  offset?: number;
  limit?: number;
}

function tooLargeInFull(bytes: number, lines: number): string {
  return `Error: File is too large to read in full (${bytes} bytes, ${lines} lines). Use offset and limit parameters to read specific sections (e.g. offset=1, limit=2000), or use grep_files to search for specific content.`;
}

export async function executeAgentReadFile(env: ToolEnv, request: ReadRequest): Promise<string> {
  const path = request.file_path;
  const display = `read_file ${path}`;
  const message = (output: string, status: "approved" | "error" | "cancelled") =>
    env.appendToolResult(toolMessage(request, { command: display, output: trimToolOutput(output), status, sessionId: request.sessionId }));
  const fail = (text: string) => {
    message(text, "error");
    return text;
  };
  const problem = validateRemotePath(path);
  if (problem) return fail("Error: " + problem);
  if (isBlockedDevicePath(path)) return `Error: Cannot read '${path}': this device file would block or produce infinite output.`;
  if (hasBinaryExtension(path)) return `Error: Cannot read binary file: ${path}`;
  if (request.decision === "ask") {
    const approved = await confirmWithUser(env, request, { command: display, sessionId: request.sessionId });
    if (!approved) {
      message(USER_CANCELLED_OPERATION, "cancelled");
      return USER_CANCELLED_OPERATION;
    }
  }
  const probe = await probeRemotePath(request.sessionId, path);
  if ("error" in probe) return "Error: " + probe.error;
  if (probe.kind === "dir") return fail(`Error: ${path} is a directory, not a file. Use list_directory to see what it holds.`);
  if (probe.kind === "special") return fail(`Error: Cannot read '${path}': it is not a regular file.`);
  if (probe.kind === "missing") return notFound(request.sessionId, path);
  const size = probe.size ?? 0;
  if (size > READ_PRECHECK_BYTES) {
    return fail(`Error: File is too large (${mib(size)} MB, limit is 10 MB). Use offset and limit parameters to read specific sections, or use grep_files to search for specific content.`);
  }
  const ranged = request.offset !== undefined || request.limit !== undefined;
  // A whole read above this would not fit the exec's output; a ranged one is cut on the host instead.
  if (size > WHOLE_READ_MAX_BYTES) {
    if (!ranged) return tooLargeInFull(size, probe.lines ?? 0);
    return readRange(env, request, message);
  }
  const snapshot = await readRemoteFileSnapshot(request.sessionId, path);
  if (!snapshot) return notFound(request.sessionId, path);
  if (snapshot.text.includes("\0")) return `Error: Cannot read binary file: ${path} (binary content detected)`;
  const mtime = probe.mtimeMs ?? Date.now();
  const remember = (partial: boolean) =>
    rememberRemoteFileRead(request.sessionId, path, { timestamp: mtime, isPartialView: partial, offset: request.offset, limit: request.limit });
  if (snapshot.text === "") {
    const text = "The file is empty. Note: the file exists but has no content.";
    remember(ranged);
    message(text, "approved");
    return text;
  }
  if (!ranged && snapshot.text.length > WHOLE_READ_MAX_CHARS) return tooLargeInFull(snapshot.text.length, textLines(snapshot.text).length);
  let out = sliceRemoteTextByLines(snapshot.text, request.offset ?? 1, request.limit ?? DEFAULT_READ_LINES);
  if (!snapshot.validUtf8) out += NOT_UTF8_NOTE;
  return finishRead(out, ranged, remember, message);
}

function finishRead(out: string, ranged: boolean, remember: (partial: boolean) => void, message: (o: string, s: "approved") => void): string {
  if (out.length > MAX_READ_OUTPUT_CHARS) {
    const cut = out.slice(0, MAX_READ_OUTPUT_CHARS) + "\n\n[File truncated: content exceeded 25,000 token estimate. Read specific line ranges if needed.]";
    remember(true);
    message(cut, "approved");
    return cut;
  }
  remember(ranged);
  message(out, "approved");
  return out;
}

async function readRange(env: ToolEnv, request: ReadRequest, message: (o: string, s: "approved" | "error") => void): Promise<string> {
  void env;
  const offset = request.offset ?? 1;
  const limit = request.limit ?? DEFAULT_READ_LINES;
  const reply = await execPlain(request.sessionId, rangeReadScript(request.file_path, offset, offset + limit - 1));
  if ("error" in reply) return "Error: " + reply.error;
  const header = parseRangeHeader(reply.stdout);
  const payload = snapshotPayload(reply.stdout);
  const snapshot = payload === null ? null : decodePayload(payload);
  if (!header || !snapshot) return notFound(request.sessionId, request.file_path);
  if (snapshot.text.includes("\0")) return `Error: Cannot read binary file: ${request.file_path} (binary content detected)`;
  const shown = snapshot.text === "" ? [] : textLines(snapshot.text);
  const above = Math.min(offset - 1, header.lines);
  const below = Math.max(0, header.lines - above - shown.length);
  let out = numberedRange(shown, offset, above, below);
  if (!snapshot.validUtf8) out += NOT_UTF8_NOTE;
  const remember = (partial: boolean) =>
    rememberRemoteFileRead(request.sessionId, request.file_path, {
      timestamp: header.mtimeMs ?? Date.now(), isPartialView: partial || true, offset: request.offset, limit: request.limit,
    });
  return finishRead(out, true, remember, message);
}

async function notFound(sessionId: string, path: string): Promise<string> {
  const reply = await execPlain(sessionId, similarNamesScript(path));
  const names = "error" in reply ? "" : reply.stdout.trim();
  return `Error: File not found or unreadable: ${path}` + (names ? `\nDid you mean one of these?\n${names}` : "");
}

// ---- write -----------------------------------------------------------------------------------------------

export interface WriteRequest extends ToolCallInfo {
  sessionId: string;
  file_path: string;
  content: string;
  displayCommandOverride?: string;
  expectedPreWriteHash?: string;
}

/** Whether a path is an existing regular file, by the existence test (never by a failed read). */
export async function remoteFileExists(sessionId: string, path: string): Promise<boolean | { error: string }> {
  const reply = await execPlain(sessionId, existsScript(path));
  if ("error" in reply) return { error: reply.error };
  return reply.stdout.includes("__EXISTS__");
}

function toBase64(text: string): string {
  return arrayBufferToBase64(new TextEncoder().encode(text));
}

/** Sends the base64 in pieces, then decodes, places and hashes it in a last exec (which is echoed). */
async function sendWrite(env: ToolEnv, sessionId: string, path: string, base64: string, display: string): Promise<string> {
  const id = randomId().replace(/[^A-Za-z0-9_-]/g, "");
  const timeoutMs = env.settings().commandTimeoutSec * 1000;
  const chunks: string[] = [];
  for (let at = 0; at < base64.length; at += WRITE_CHUNK_CHARS) chunks.push(base64.slice(at, at + WRITE_CHUNK_CHARS));
  if (!chunks.length) chunks.push("");
  for (let i = 0; i < chunks.length - 1; i++) {
    const reply = await execToolRaw(sessionId, writeChunkScript(id, chunks[i], i === 0), timeoutMs);
    if ("error" in reply) return "Error: " + reply.error;
    if (reply.code !== 0) return `Error: could not stage the file on the host (exit code ${reply.code}): ${(reply.stderr || reply.stdout).trim()}`;
  }
  const last = writeChunkScript(id, chunks[chunks.length - 1], chunks.length === 1) + "\n" + writeFinalScript(id, path);
  return execViaSshChannel(sessionId, last, { displayCommand: display, timeoutMs, signal: env.signal });
}

export async function executeWriteTool(env: ToolEnv, request: WriteRequest): Promise<string> {
  const path = request.file_path;
  const display = request.displayCommandOverride ?? `write_file ${path}`;
  const message = (output: string, status: "approved" | "error" | "cancelled", extra: { fileDiff?: unknown; undoSnapshot?: { path: string; content: string | null } } = {}) =>
    env.appendToolResult(toolMessage(request, { command: display, output: trimToolOutput(output), status, sessionId: request.sessionId, ...extra }));
  const fail = (text: string) => {
    message(text, "error");
    return text;
  };
  const problem = validateRemotePath(path);
  if (problem) return fail("Error: " + problem);
  const content = request.content;
  if (content.length > MAX_WRITE_CHARS) {
    return fail(`Error: Content too large to write in a single operation (${Math.floor(content.length / 1024)} KB). Maximum supported size is 500 KB. Consider splitting the content into smaller sections and writing them separately.`);
  }
  const probe = await probeRemotePath(request.sessionId, path);
  if ("error" in probe) return fail("Error: " + probe.error);
  if (probe.kind === "dir") return fail(`Error: ${path} is a directory, not a file.`);
  if (probe.kind === "special") return fail(`Error: Cannot write '${path}': it is not a regular file.`);
  const exists = probe.kind === "file";
  let previous: string | null = null;
  if (exists) {
    const size = probe.size ?? 0;
    if (size > WHOLE_READ_MAX_BYTES) return fail(`Error: File is too large to rewrite safely (${mib(size)} MB).`);
    const state = getRemoteFileReadState(request.sessionId, path);
    if (!state || state.isPartialView) return fail("Error: File has not been read yet. Read it first before writing to it.");
    if (probe.mtimeMs !== null && probe.mtimeMs > state.timestamp) {
      return fail("Error: File has been modified since read, either by the user or by a linter. Read it again before attempting to write it.");
    }
    const snapshot = await readRemoteFileSnapshot(request.sessionId, path);
    if (!snapshot) return fail(`Error: File not found or unreadable: ${path}`);
    if (!snapshot.validUtf8) return fail(NOT_UTF8_WRITE);
    previous = snapshot.text;
    if (request.expectedPreWriteHash && (await sha256HexUtf8(previous)) !== request.expectedPreWriteHash) {
      return fail(`Error: write conflict — file "${path}" was modified between read and write. Re-read the file and retry.`);
    }
  }
  const diff = buildFileDiffPreview(path, previous, content);
  if (request.decision === "ask" || !shouldAutoApproveFileWrite(env.settings())) {
    const approved = await confirmWithUser(env, request, { command: display, sessionId: request.sessionId, fileDiff: diff });
    if (!approved) {
      message(USER_CANCELLED_OPERATION, "cancelled");
      return USER_CANCELLED_OPERATION;
    }
    if (request.scope?.expired) return "Error: the write was not made: its call had already ended.";
    if (exists) {
      const now = await getRemoteFileMtimeMs(request.sessionId, path);
      const state = getRemoteFileReadState(request.sessionId, path);
      if (now !== null && state && now > state.timestamp) {
        return fail("Error: File has been modified since read, either by the user or by a linter. Read it again before attempting to write it.");
      }
    }
  }
  const base64 = toBase64(content);
  let output = await sendWrite(env, request.sessionId, path, base64, display);
  if (isConnectionError(output) && !env.signal?.aborted) {
    await env.sleep(CONNECTION_RETRY_WAIT_MS);
    const ping = await execPlain(request.sessionId, "echo ok");
    if (!("error" in ping)) output = await sendWrite(env, request.sessionId, path, base64, display);
  }
  if (SUDO_PASSWORD_MARKERS.some((m) => output.includes(m))) return fail(SUDO_TEXT);
  const failed = output.startsWith("Error:") || output.includes("[exit code:");
  if (failed) return fail(stripWriteMarkers(output) || output);
  const expected = await sha256Hex(new TextEncoder().encode(content));
  const remote = parseWriteHash(output);
  if (remote && remote !== expected) {
    return fail(`Write verification failed: SHA-256 mismatch (expected ${expected.slice(0, 16)}…, got ${remote.slice(0, 16)}…).`);
  }
  const sudo = output.includes(WRITE_SUDO) ? " (written with sudo)" : "";
  const answer = (previous === null && !exists ? `File created successfully at: ${path}` : `The file ${path} has been updated successfully.`) + sudo;
  message(answer, "approved", { fileDiff: diff, undoSnapshot: { path, content: previous } });
  const mtime = await getRemoteFileMtimeMs(request.sessionId, path);
  rememberRemoteFileRead(request.sessionId, path, { timestamp: mtime ?? Date.now(), isPartialView: false });
  if (/(AGENTS\.md|CLAUDE\.md|instructions\.md)$/.test(path)) env.onInstructionsWritten?.(request.sessionId);
  return answer;
}

// ---- edit ------------------------------------------------------------------------------------------------

export interface EditRequest extends ToolCallInfo {
  sessionId: string;
  file_path: string;
  oldString: string;
  newString: string;
  replaceAll: boolean;
}

export async function executeStrReplaceTool(env: ToolEnv, request: EditRequest): Promise<string> {
  const path = request.file_path;
  const problem = validateRemotePath(path);
  if (problem) return "Error: " + problem;
  const state = getRemoteFileReadState(request.sessionId, path);
  if (!state || state.isPartialView) return "Error: File has not been read yet. Read it first before editing it.";
  const probe = await probeRemotePath(request.sessionId, path);
  if ("error" in probe) return "Error: " + probe.error;
  if (probe.kind !== "file") return "Error: File not found or unreadable.";
  if (probe.mtimeMs !== null && probe.mtimeMs > state.timestamp) {
    return "Error: File has been modified since read, either by the user or by a linter. Read it again before attempting to edit it.";
  }
  if ((probe.size ?? 0) > WHOLE_READ_MAX_BYTES) return `Error: File is too large to rewrite safely (${mib(probe.size ?? 0)} MB).`;
  const snapshot = await readRemoteFileSnapshot(request.sessionId, path);
  if (!snapshot) return "Error: File not found or unreadable.";
  if (!snapshot.validUtf8) return NOT_UTF8_WRITE;
  const edit = applyStrReplace(snapshot.text, request.oldString, request.newString, request.replaceAll);
  if (!edit.ok && edit.count === 0) return `Error: String to replace not found in file.\nString: ${request.oldString}`;
  if (!edit.ok) {
    return `Error: Found ${edit.count} matches of the string to replace, but replace_all is false. To replace all occurrences, set replace_all to true. To replace only one occurrence, please provide more context to uniquely identify the instance.\nString: ${request.oldString}`;
  }
  return executeWriteTool(env, {
    ...request,
    content: edit.text,
    displayCommandOverride: `str_replace ${path}`,
    expectedPreWriteHash: await sha256HexUtf8(snapshot.text),
  });
}

// ---- notebook cells --------------------------------------------------------------------------------------

export interface NotebookEditRequest extends ToolCallInfo {
  sessionId: string;
  path: string;
  input: Record<string, unknown>;
}

/** Edits one cell of a notebook the agent has read in full; the new notebook goes through the write tool. */
export async function executeNotebookEditTool(env: ToolEnv, request: NotebookEditRequest): Promise<string> {
  const problem = validateRemotePath(request.path);
  if (problem) return "Error: " + problem;
  const snapshot = await readRemoteFileSnapshot(request.sessionId, request.path);
  if (!snapshot) return `Error: notebook not found: ${request.path}`;
  const edit = applyNotebookEdit(snapshot.text, request.input, request.path);
  if (!edit.ok) return edit.error;
  return executeWriteTool(env, { ...request, file_path: request.path, content: edit.text });
}

// ---- remove ----------------------------------------------------------------------------------------------

const REFUSED_REMOVALS = new Set(["/", "/etc", "/usr", "/bin", "/sbin", "/lib", "/boot", "/sys", "/proc", "/dev"]);

export interface RemoveRequest extends ToolCallInfo {
  sessionId: string;
  file_path: string;
  recursive?: boolean;
}

export async function executeRemoveFile(env: ToolEnv, request: RemoveRequest): Promise<string> {
  const path = request.file_path;
  const display = `remove_file ${path}${request.recursive ? " (recursive)" : ""}`;
  const message = (output: string, status: "approved" | "error" | "cancelled") =>
    env.appendToolResult(toolMessage(request, { command: display, output, status, sessionId: request.sessionId }));
  const fail = (text: string) => {
    message(text, "error");
    return text;
  };
  const problem = validateRemotePath(path);
  if (problem) return fail("Error: " + problem);
  const bare = path.replace(/\/+$/, "") || "/";
  if (REFUSED_REMOVALS.has(bare)) return fail(`Error: Refusing to remove "${path}" — this is a critical system path.`);
  if (request.decision === "ask" || !shouldAutoApproveFileRemove(env.settings())) {
    const approved = await confirmWithUser(env, request, { command: display, sessionId: request.sessionId });
    if (!approved) {
      message(USER_CANCELLED_OPERATION, "cancelled");
      return USER_CANCELLED_OPERATION;
    }
    if (request.scope?.expired) return "Error: nothing was removed: the call had already ended.";
  }
  const reply = await execPlain(request.sessionId, removeScript(path, request.recursive === true));
  if ("error" in reply) return fail("Error: " + reply.error);
  if (reply.stdout.includes(RM_OK)) {
    const text = `Removed: ${path}`;
    message(text, "approved");
    return text;
  }
  return fail("Error: " + (reply.stderr.trim() || reply.stdout.trim() || `rm failed with exit code ${reply.code}`));
}
