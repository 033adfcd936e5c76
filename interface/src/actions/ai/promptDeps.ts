// Where the send loop and the composer get the panes they work on, the session facts, the system text and the
// context-block texts. One module, so the prompt builders' own home is one line away.

import type { ChatMode } from "../../lib/ai/tools/registry";
import type { TodoItem } from "../../lib/ai/tools/runtimeTools";
import { paneDisplayTitle } from "../../lib/workspace/paneTitle";
import type { ToolSessionTarget } from "../../services/ai/commandTool";
import { probeRemoteHome } from "../../services/ai/toolRunner";
import { getSessionCwd } from "../../services/terminal/sessionState";
import { useAppStore } from "../../store/useAppStore";

export interface ContextSource {
  paneId: string;
  hostId: string | null;
  hostLabel: string;
  sessionId: string;
  workspacePath: string | null;
  editorPath: string | null;
  paneKind: "terminal" | "sftp" | "editor";
}

type Kind = ContextSource["paneKind"];

function candidates(kinds: readonly Kind[], preferredHostId?: string | null): ContextSource[] {
  const s = useAppStore.getState();
  const list: ContextSource[] = [];
  for (const [paneId, pane] of Object.entries(s.panes)) {
    if (!kinds.includes(pane.kind as Kind) || !pane.sessionId || pane.status !== "connected") continue;
    const host = s.hosts.find((h) => h.id === pane.hostId);
    list.push({
      paneId, hostId: pane.hostId, hostLabel: paneDisplayTitle(pane, host) || host?.name || "Unknown host", sessionId: pane.sessionId,
      workspacePath: pane.workspacePath ?? null, editorPath: pane.editorPath ?? null, paneKind: pane.kind as Kind,
    });
  }
  const focused = list.find((c) => c.paneId === s.focusedPaneId);
  const focusedHost = s.focusedPaneId ? s.panes[s.focusedPaneId]?.hostId ?? null : null;
  const order = [
    focused,
    preferredHostId ? list.find((c) => c.hostId === preferredHostId) : undefined,
    focusedHost ? list.find((c) => c.hostId === focusedHost) : undefined,
    list[0],
  ];
  return order.filter((c): c is ContextSource => !!c);
}

export function pickContextSource(preferredHostId?: string | null): ContextSource | null {
  return candidates(["terminal", "sftp", "editor"], preferredHostId)[0] ?? null;
}

export function pickTerminalTarget(preferredHostId?: string | null): ToolSessionTarget | null {
  const c = candidates(["terminal"], preferredHostId)[0];
  if (!c) return null;
  return {
    paneId: c.paneId, hostId: c.hostId, hostLabel: c.hostLabel, sessionId: c.sessionId, workspacePath: c.workspacePath,
    editorPath: c.editorPath, cwdHint: getSessionCwd(c.sessionId) ?? c.workspacePath ?? null,
  };
}

export function activeEditorContext(): ContextSource | null {
  const list = candidates(["editor"]).filter((c) => !!c.editorPath);
  return list[0] ?? null;
}

export async function buildSessionContextNote(targets: { agentTarget: ToolSessionTarget | null; askCommandTarget: ToolSessionTarget | null; askFileSource: ContextSource | null }): Promise<string> {
  const session = targets.agentTarget?.sessionId ?? targets.askCommandTarget?.sessionId ?? targets.askFileSource?.sessionId ?? null;
  if (!session) return "";
  const home = await probeRemoteHome(session);
  const cwd = targets.agentTarget?.cwdHint ?? getSessionCwd(session);
  return [home ? `Home directory: ${home}` : "", cwd ? `Current working directory: ${cwd}` : ""].filter(Boolean).join("\n");
}

export async function loadRemoteProjectContext(sessionId: string | null, isNewConversation: boolean): Promise<string | null> {
  void sessionId;
  void isNewConversation;
  return null;
}

export async function loadMcpToolsContext(): Promise<string | null> {
  return null;
}

export interface SystemNoteParams {
  baseSystemNote: string | null;
  chatMode: ChatMode;
  agentSessionId: string | null;
  askFileSessionId: string | null;
  askRunCommandAvailable: boolean;
  sessionContextNote: string;
  maxIterations: number;
  todoItems: TodoItem[];
  customInstructions: string;
  skillsInstructions: string;
  getSessionMemoryLines?: () => string[];
  mcpToolsNote?: string | null;
  projectInstructions?: string | null;
  persistentMemoryNote?: string | null;
  modelId?: string;
  date?: string;
}

export function buildSystemNote(p: SystemNoteParams): string | null {
  const memory = p.getSessionMemoryLines?.() ?? [];
  const parts = [
    p.baseSystemNote ?? "",
    p.agentSessionId || p.askFileSessionId ? p.sessionContextNote : "",
    p.projectInstructions ? `---\nPROJECT INSTRUCTIONS (auto-loaded):\n${p.projectInstructions}` : "",
    p.persistentMemoryNote ?? "",
    memory.length ? `---\nSESSION MEMORY (this conversation — do not contradict):\n${memory.join("\n")}` : "",
    p.customInstructions.trim() ? `---\nUSER INSTRUCTIONS:\n${p.customInstructions.trim()}` : "",
    p.skillsInstructions ? `---\nACTIVE SKILLS:\n${p.skillsInstructions}` : "",
    p.mcpToolsNote ?? "",
    p.date ? `Today's date: ${p.date}` : "",
  ].filter((t) => t !== "");
  return parts.length ? parts.join("\n\n") : null;
}

export interface RuntimeSystemPromptParams {
  mode: ChatMode;
  customInstructions: string;
  skillsInstructions: string;
  sessionContextNote: string;
  projectInstructions: string | null;
  persistentMemoryNote: string | null;
  sessionMemoryLines: string[];
  mcpToolsNote?: string | null;
  outputStyle: string;
  language: string;
  permissionMode: string;
  maxIterations: number;
  todoItems: TodoItem[];
  modelId?: string;
  date?: string;
}

export function buildRuntimeSystemPrompt(p: RuntimeSystemPromptParams): string {
  return [
    "You are a sub-agent working over SSH on the user's host.",
    p.sessionContextNote,
    p.projectInstructions ? `PROJECT INSTRUCTIONS (auto-loaded):\n${p.projectInstructions}` : "",
    p.customInstructions.trim() ? `USER INSTRUCTIONS:\n${p.customInstructions.trim()}` : "",
  ].filter(Boolean).join("\n\n");
}


export function extractReferencedPaths(text: string): string[] {
  const out: string[] = [];
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    let path: string | null = null;
    if (line.startsWith("File reference:")) {
      const rest = line.slice("File reference:".length).trim();
      if (rest.startsWith("/")) path = rest;
    } else if (line.startsWith("/") && !/\s/.test(line)) {
      path = line;
    }
    if (path && !out.includes(path)) out.push(path);
  }
  return out;
}

export function buildFileContextBlock(path: string, content: string): string {
  return `<file path="${path}">\n${content}\n</file>`;
}

export function buildDirectoryContextBlock(dir: string, entries: readonly { name: string; type: string }[]): string {
  return `<directory path="${dir}">\n${entries.map((e) => `${e.type === "d" ? "dir" : "file"} ${e.name}`).join("\n")}\n</directory>`;
}

export const REMOTE_FILE_CONTEXT_LIMIT = 102400;

export function trimRemoteFileContent(text: string, limit = REMOTE_FILE_CONTEXT_LIMIT): string {
  return text.length > limit ? `${text.slice(0, limit)}\n\n[File truncated - showing first ${limit} chars of ${text.length}]` : text;
}

const TEXT_EXTENSIONS = [".md", ".txt", ".json", ".js", ".ts", ".tsx", ".jsx", ".css", ".html", ".xml", ".yml", ".yaml", ".sh", ".env", ".log", ".py", ".swift"];
const LOCAL_TEXT_LIMIT = 512000;

export function isProbablyTextFile(file: { name: string; type: string }): boolean {
  return file.type.startsWith("text/") || TEXT_EXTENSIONS.some((e) => file.name.toLowerCase().endsWith(e));
}

export async function buildLocalFileContextEntry(file: File, id: string): Promise<{ id: string; label: string; content: string }> {
  if (isProbablyTextFile(file) && file.size <= LOCAL_TEXT_LIMIT) {
    return { id, label: file.name, content: buildFileContextBlock(file.name, await file.text()) };
  }
  const body = ["[local file attached]", `name: ${file.name}`, `type: ${file.type || "unknown"}`, `size: ${file.size} bytes`].join("\n");
  return { id, label: file.name, content: buildFileContextBlock(file.name, body) };
}

export function dirnamePosix(path: string): string {
  const p = path.endsWith("/") ? path.slice(0, -1) : path;
  const at = p.lastIndexOf("/");
  return at <= 0 ? "/" : p.slice(0, at);
}
