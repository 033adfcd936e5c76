// The context that goes with a message: remote files and folder listings read over SFTP, files dropped from
// the local disk, remote files dragged out of the SFTP panel, pasted or picked images, and, at send, the files
// the text references.

import { randomId } from "../../lib/randomId";
import type { ImageAttachment } from "../../lib/ai/conversation";
import { shellQuoteSingle } from "../../lib/terminal/shellText";
import { gateway } from "../../platform/gateway";
import { execPlain } from "../../services/ai/execViaSshChannel";
import { useAppStore } from "../../store/useAppStore";
import {
  activeEditorContext, buildDirectoryContextBlock, buildFileContextBlock, buildLocalFileContextEntry, dirnamePosix, extractReferencedPathRefs,
  pickContextSource, readFileAsDataUrl, sessionLabelById, trimRemoteFileContent, type ContextSource, type ManualContextEntry,
} from "./promptDeps";

export type { ManualContextEntry };

export const NO_FILE_SOURCE = "No connected editor/SFTP session available for reading file context.";
export const NO_DIRECTORY_SOURCE = "No connected editor/SFTP session available for directory context.";
export const NO_ACTIVE_EDITOR = "No active editor file available for context.";
export const FILE_REFERENCE_PREFIX = "File reference: ";

function replyError(reply: unknown): string | null {
  if (reply && typeof reply === "object" && typeof (reply as { error?: unknown }).error === "string") return (reply as { error: string }).error;
  return null;
}

// A terminal pane's session has no SFTP side of its own, so its files are read and listed over exec.
async function execText(sessionId: string, command: string): Promise<string> {
  const reply = await execPlain(sessionId, command);
  if ("error" in reply) throw new Error(reply.error);
  if (reply.code !== 0) throw new Error((reply.stderr || reply.stdout).trim() || `exit code ${reply.code}`);
  return reply.stdout;
}

async function readRemote(source: ContextSource, path: string): Promise<ManualContextEntry> {
  let content: string;
  if (source.paneKind === "terminal") {
    content = await execText(source.sessionId, `cat -- ${shellQuoteSingle(path)}`);
  } else {
    const reply = await gateway().sftp.readFile(source.sessionId, path);
    const failure = replyError(reply);
    if (failure) throw new Error(failure);
    content = String((reply as { content?: unknown }).content ?? "");
  }
  return { id: randomId(), label: path, content: buildFileContextBlock(path, trimRemoteFileContent(content)) };
}

async function listRemote(source: ContextSource, dir: string): Promise<{ name: string; type: string }[]> {
  if (source.paneKind === "terminal") {
    const out = await execText(source.sessionId, `ls -1Ap -- ${shellQuoteSingle(dir)}`);
    return out.split("\n").filter((l) => l !== "").map((l) => (l.endsWith("/") ? { name: l.slice(0, -1), type: "d" } : { name: l, type: "-" }));
  }
  const reply = await gateway().sftp.list(source.sessionId, dir);
  const failure = replyError(reply);
  if (failure) throw new Error(failure);
  return ((reply as { files?: unknown }).files ?? []) as { name: string; type: string }[];
}

/** A remote file on the host's pane (any connected pane when no host is given, or none is on it). */
export async function readRemoteFileEntry(path: string, hostId?: string | null): Promise<ManualContextEntry> {
  const source = pickContextSource(hostId ?? undefined);
  if (!source) throw new Error(NO_FILE_SOURCE);
  return readRemote(source, path);
}

export async function activeEditorEntry(): Promise<ManualContextEntry> {
  const source = activeEditorContext();
  if (!source?.editorPath) throw new Error(NO_ACTIVE_EDITOR);
  return readRemote(source, source.editorPath);
}

export async function currentDirectoryEntry(): Promise<ManualContextEntry> {
  const source = pickContextSource();
  if (!source) throw new Error(NO_DIRECTORY_SOURCE);
  const dir = source.workspacePath || (source.editorPath ? dirnamePosix(source.editorPath) : "/");
  const files = await listRemote(source, dir);
  return { id: randomId(), label: `Directory ${dir}`, content: buildDirectoryContextBlock(dir, files) };
}

export interface InjectedContext {
  injectedContext: string;
  contextLabels: string[];
}

/** The attached entries plus the files the text references. Only a "File reference:" line that cannot be
 *  read fails the send; a pasted line that merely looks like a path and cannot be read stays plain text, with
 *  a note on its label. */
export async function resolveInjectedContext(text: string, entries: readonly ManualContextEntry[], droppedHosts: ReadonlyMap<string, string | null>): Promise<InjectedContext> {
  const all = [...entries];
  const labels = all.map((e) => e.label);
  for (const { path, explicit } of extractReferencedPathRefs(text)) {
    if (labels.includes(path)) continue;
    try {
      const entry = await readRemoteFileEntry(path, droppedHosts.get(path) ?? null);
      all.push(entry);
      labels.push(entry.label);
    } catch (error) {
      if (explicit) throw error;
      labels.push(`${path} (not read: sent as text)`);
    }
  }
  return { injectedContext: all.map((e) => e.content).join("\n\n"), contextLabels: labels };
}

export async function imageAttachment(file: File): Promise<ImageAttachment> {
  return {
    id: randomId(),
    name: file.name || `image-${Date.now()}.png`,
    mimeType: file.type || "image/png",
    dataUrl: await readFileAsDataUrl(file),
  };
}

export function localFileEntry(file: File): Promise<ManualContextEntry> {
  return buildLocalFileContextEntry(file, randomId());
}

/** The dragged remote file reference, or null when the payload is not one. */
export function parseSftpReference(raw: string): { hostId: string | null; remotePath: string; name: string } | null {
  try {
    const v = JSON.parse(raw) as Record<string, unknown>;
    if (v?.kind !== "sftp-file-reference" || typeof v.remotePath !== "string" || !v.remotePath) return null;
    return { hostId: typeof v.hostId === "string" ? v.hostId : null, remotePath: v.remotePath, name: typeof v.name === "string" ? v.name : "" };
  } catch {
    return null;
  }
}

export function withReferenceLine(input: string, path: string): string {
  const line = FILE_REFERENCE_PREFIX + path;
  if (input.split("\n").some((l) => l.trim() === line)) return input;
  return input ? `${input}\n${line}` : line;
}

/** The host's name of the pane that shows a session (the confirmations' "on <host>"). */
export function hostLabelForSession(sessionId: string): string {
  const s = useAppStore.getState();
  for (const pane of Object.values(s.panes)) {
    if (pane.sessionId !== sessionId) continue;
    const host = s.hosts.find((h) => h.id === pane.hostId);
    if (host) return host.name || host.hostname;
  }
  return sessionLabelById(sessionId);
}
