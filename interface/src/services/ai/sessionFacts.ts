// What a send learns of the remote session before its first turn: the facts note of the system text (host,
// directory, project layout, git state, package.json), the project's instruction file and the MCP note.
// Layout, git state and instructions are kept per session for the page's lifetime.

import type { AgentSettings } from "../../lib/agentSettings/agentSettings";
import {
  cwdFromSessionNote, gitSnapshotScript, homeFromSessionNote, HOST_FACTS_SCRIPT, packageJsonScript, parseGitSnapshot,
  parseHostFacts, parseProjectInstructions, PROJECT_INSTRUCTIONS_SCRIPT, projectLayoutScript, summarizePackageJson,
} from "../../lib/ai/systemPrompt/remoteContext";
import { getSessionCwd } from "../terminal/sessionState";
import { execPlain, execToolRaw, execViaSshChannel } from "./execViaSshChannel";
import { buildMcpSystemNote, discoverMcpTools } from "./mcpClient";

const PROBE_TIMEOUT_MS = 120_000;
const GIT_TIMEOUT_MS = 60_000;
const INSTRUCTIONS_TIMEOUT_MS = 5_000;

export interface SessionTargetLike {
  sessionId: string;
  cwdHint?: string | null;
}

export interface FileSourceLike {
  sessionId: string;
  hostLabel?: string;
  workspacePath?: string | null;
  editorPath?: string | null;
}

export interface SessionContextTargets {
  agentTarget: SessionTargetLike | null;
  askCommandTarget?: SessionTargetLike | null;
  askFileSource?: FileSourceLike | null;
}

/** The facts a send hands to its tool runner. */
export interface SessionFacts {
  note: string;
  remoteHome: string | null;
  workingDirectory: string | null;
}

const layoutCache = new Map<string, string>();
const gitCache = new Map<string, string>();
type InstructionsEntry = { kind: "text"; text: string } | { kind: "none" } | { kind: "failed" };
const instructionsCache = new Map<string, InstructionsEntry>();

function requireBridge(): void {
  if (typeof window === "undefined" || !window.api?.ssh) throw new Error("IPC bridge unavailable");
}

const silent = (sessionId: string, command: string, timeoutMs: number) =>
  execViaSshChannel(sessionId, command, { silent: true, timeoutMs }).catch((e: unknown) => `Error: ${e instanceof Error ? e.message : String(e)}`);

// The probes' answers carry the runner's result framing: a non-zero exit adds an "Exit code" line.
const withoutExitLine = (text: string) => text.replace(/\n*\[?Exit code:? ?-?\d+\]?\s*$/i, "");

export async function buildSessionContextNote(targets: SessionContextTargets): Promise<string> {
  requireBridge();
  const target = targets.agentTarget ?? targets.askCommandTarget ?? null;
  if (!target) {
    const source = targets.askFileSource;
    if (!source) return "";
    return [
      source.hostLabel ? `Context host: ${source.hostLabel}` : "",
      source.workspacePath ? `Workspace path: ${source.workspacePath}` : "",
      source.editorPath ? `Focused file: ${source.editorPath}` : "",
    ].filter(Boolean).join("\n");
  }
  const sessionId = target.sessionId;
  const dir = target.cwdHint || getSessionCwd(sessionId);
  const lines: string[] = [];
  if (dir) lines.push(`Current working directory: ${dir}`);

  // The probes do not depend on each other: one round trip of waiting instead of four.
  const [factsOut, layout, git, packageLine] = await Promise.all([
    silent(sessionId, HOST_FACTS_SCRIPT, PROBE_TIMEOUT_MS),
    projectLayout(sessionId, dir),
    gitSnapshot(sessionId, dir),
    dir ? packageSummary(sessionId, dir) : Promise.resolve(null),
  ]);
  const facts = parseHostFacts(factsOut);
  lines.push(...facts);
  if (!facts.some((l) => l.startsWith("Hostname: "))) {
    const reply = await execPlain(sessionId, "hostname");
    const name = "error" in reply || reply.code !== 0 ? "" : reply.stdout.trim();
    if (name) lines.push(`Hostname: ${name}`);
  }
  if (layout) lines.push(`Project layout (max depth 3, first 200 files):\n${layout}`);
  if (git) lines.push(git);
  if (packageLine) lines.push(packageLine);
  return lines.join("\n");
}

async function projectLayout(sessionId: string, dir: string | null): Promise<string | null> {
  const cached = layoutCache.get(sessionId);
  if (cached !== undefined) return cached;
  const out = withoutExitLine(await silent(sessionId, projectLayoutScript(dir), PROBE_TIMEOUT_MS)).trim();
  if (!out || out.startsWith("Error:") || out === "(no output)") return null;
  layoutCache.set(sessionId, out);
  return out;
}

async function gitSnapshot(sessionId: string, dir: string | null): Promise<string | null> {
  const cached = gitCache.get(sessionId);
  if (cached !== undefined) return cached;
  const snapshot = parseGitSnapshot(withoutExitLine(await silent(sessionId, gitSnapshotScript(dir), GIT_TIMEOUT_MS)));
  if (snapshot) gitCache.set(sessionId, snapshot);
  return snapshot;
}

async function packageSummary(sessionId: string, dir: string): Promise<string | null> {
  const out = withoutExitLine(await silent(sessionId, packageJsonScript(dir), PROBE_TIMEOUT_MS));
  return out === "(no output)" ? null : summarizePackageJson(out);
}

/** The note with the home directory and working directory the tool runner starts from. */
export async function gatherSessionFacts(targets: SessionContextTargets): Promise<SessionFacts> {
  const note = await buildSessionContextNote(targets);
  return { note, remoteHome: homeFromSessionNote(note), workingDirectory: cwdFromSessionNote(note) };
}

/** The project's instruction file in the session's exec directory (the remote home); read once per session
 *  and only for a new conversation. */
export async function loadRemoteProjectContext(sessionId: string | null, isNewConversation: boolean): Promise<string | null> {
  if (!sessionId) return null;
  const cached = instructionsCache.get(sessionId);
  if (cached) return cached.kind === "text" ? cached.text : null;
  if (!isNewConversation) return null;
  const reply = await execToolRaw(sessionId, PROJECT_INSTRUCTIONS_SCRIPT, INSTRUCTIONS_TIMEOUT_MS);
  if ("error" in reply) {
    instructionsCache.set(sessionId, { kind: "failed" });
    return null;
  }
  const text = parseProjectInstructions(reply.stdout ?? "");
  instructionsCache.set(sessionId, text === null ? { kind: "none" } : { kind: "text", text });
  return text;
}

export function clearProjectContextCache(sessionId: string): void {
  instructionsCache.delete(sessionId);
}

/** The note naming the tools of every enabled MCP server; null without one or when discovery fails. */
export async function loadMcpToolsContext(settings: AgentSettings): Promise<string | null> {
  const servers = settings.mcpServers.filter((s) => s.enabled);
  if (!servers.length) return null;
  try {
    const lists = await Promise.all(servers.map((s) => discoverMcpTools(s.name, s.url)));
    return buildMcpSystemNote(lists.flat());
  } catch {
    return null;
  }
}
