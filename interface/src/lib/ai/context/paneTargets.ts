// Which pane the assistant works on: the file source of ask mode, the terminal of agent commands and the
// editor whose file is attached. Pure choices over a snapshot of the workspace; the caller reads the store.

import type { Host } from "../../../types/host";
import type { PaneRuntime } from "../../../types/workspace";

export type ContextPaneKind = "terminal" | "sftp" | "editor";

export interface ContextSource {
  paneId: string;
  hostId: string | null;
  hostLabel: string;
  sessionId: string;
  workspacePath: string | null;
  editorPath: string | null;
  paneKind: ContextPaneKind;
}

/** The terminal agent commands run on; cwdHint is its last known working directory. */
export type ToolSessionTarget = Omit<ContextSource, "paneKind"> & { cwdHint: string | null };

export interface WorkspaceSnapshot {
  /** In insertion order. */
  panes: Record<string, PaneRuntime>;
  focusedPaneId: string | null;
  hosts: readonly Host[];
}

const CONTEXT_KINDS: readonly ContextPaneKind[] = ["terminal", "sftp", "editor"];

const qualifies = (pane: PaneRuntime | undefined, kinds: readonly string[]): pane is PaneRuntime & { sessionId: string } =>
  !!pane && pane.status === "connected" && !!pane.sessionId && kinds.includes(pane.kind);

export function hostNameById(hosts: readonly Host[], hostId: string | null | undefined): string | null {
  if (!hostId) return null;
  return hosts.find((h) => h.id === hostId)?.name || null;
}

export function paneTitleForContext(pane: PaneRuntime, hosts: readonly Host[]): string {
  return pane.sessionTitle?.trim() || hostNameById(hosts, pane.hostId) || "Unknown host";
}

/** The focused pane when it qualifies, else the first qualifying one on the preferred host, then on the
 *  focused pane's host, then anywhere. */
function choosePane(snapshot: WorkspaceSnapshot, kinds: readonly string[], preferredHostId?: string | null): [string, PaneRuntime & { sessionId: string }] | null {
  const entries = Object.entries(snapshot.panes).filter((e): e is [string, PaneRuntime & { sessionId: string }] => qualifies(e[1], kinds));
  const focused = snapshot.focusedPaneId ? snapshot.panes[snapshot.focusedPaneId] : undefined;
  if (snapshot.focusedPaneId && qualifies(focused, kinds)) return [snapshot.focusedPaneId, focused];
  const onHost = (hostId: string | null | undefined) => (hostId ? entries.find(([, p]) => p.hostId === hostId) : undefined);
  return onHost(preferredHostId) ?? onHost(focused?.hostId) ?? entries[0] ?? null;
}

export function pickContextSourceIn(snapshot: WorkspaceSnapshot, preferredHostId?: string | null): ContextSource | null {
  const chosen = choosePane(snapshot, CONTEXT_KINDS, preferredHostId);
  if (!chosen) return null;
  const [paneId, pane] = chosen;
  return {
    paneId, hostId: pane.hostId, hostLabel: paneTitleForContext(pane, snapshot.hosts), sessionId: pane.sessionId,
    workspacePath: pane.workspacePath ?? null, editorPath: pane.editorPath ?? null, paneKind: pane.kind as ContextPaneKind,
  };
}

/** `promptDirectory` gives a session's directory as its last prompt shows it. */
export function pickTerminalTargetIn(snapshot: WorkspaceSnapshot, promptDirectory: (sessionId: string) => string | null,
  preferredHostId?: string | null): ToolSessionTarget | null {
  const chosen = choosePane(snapshot, ["terminal"], preferredHostId);
  if (!chosen) return null;
  const [paneId, pane] = chosen;
  return {
    paneId, hostId: pane.hostId, hostLabel: paneTitleForContext(pane, snapshot.hosts), sessionId: pane.sessionId,
    workspacePath: pane.workspacePath ?? null, editorPath: pane.editorPath ?? null,
    cwdHint: promptDirectory(pane.sessionId) ?? pane.workspacePath ?? null,
  };
}

export function activeEditorContextIn(snapshot: WorkspaceSnapshot): ContextSource | null {
  const isEditor = (p: PaneRuntime | undefined): p is PaneRuntime & { sessionId: string } => qualifies(p, ["editor"]) && !!p.editorPath;
  const entries = Object.entries(snapshot.panes).filter((e): e is [string, PaneRuntime & { sessionId: string }] => isEditor(e[1]));
  const focused = snapshot.focusedPaneId ? snapshot.panes[snapshot.focusedPaneId] : undefined;
  const chosen: [string, PaneRuntime & { sessionId: string }] | undefined =
    (snapshot.focusedPaneId && isEditor(focused) ? [snapshot.focusedPaneId, focused] : undefined)
    ?? (focused?.hostId ? entries.find(([, p]) => p.hostId === focused.hostId) : undefined)
    ?? entries[0];
  if (!chosen) return null;
  const [paneId, pane] = chosen;
  return {
    paneId, hostId: pane.hostId, hostLabel: paneTitleForContext(pane, snapshot.hosts), sessionId: pane.sessionId,
    workspacePath: pane.workspacePath ?? null, editorPath: pane.editorPath ?? null, paneKind: "editor",
  };
}

export function sessionLabelByIdIn(snapshot: WorkspaceSnapshot, sessionId: string): string {
  const pane = Object.values(snapshot.panes).find((p) => p.sessionId === sessionId);
  return pane?.sessionTitle?.trim() || "Terminal session";
}

const connectedTerminal = (p: PaneRuntime | undefined): p is PaneRuntime & { sessionId: string } => qualifies(p, ["terminal"]);

/** The session of the focused pane when it is a connected terminal, else of the first connected terminal. */
export function gitTerminalSessionIn(snapshot: WorkspaceSnapshot): string | null {
  const focused = snapshot.focusedPaneId ? snapshot.panes[snapshot.focusedPaneId] : undefined;
  if (connectedTerminal(focused)) return focused.sessionId;
  return Object.values(snapshot.panes).find(connectedTerminal)?.sessionId ?? null;
}

/** The focused pane's session when it is a connected terminal. */
export function focusedTerminalSessionIn(snapshot: WorkspaceSnapshot): string | null {
  const focused = snapshot.focusedPaneId ? snapshot.panes[snapshot.focusedPaneId] : undefined;
  return connectedTerminal(focused) ? focused.sessionId : null;
}

/** The file of the focused pane when it is an editor showing one. */
export function focusedEditorFileIn(snapshot: WorkspaceSnapshot): string | null {
  const focused = snapshot.focusedPaneId ? snapshot.panes[snapshot.focusedPaneId] : undefined;
  return focused?.kind === "editor" && focused.editorPath ? focused.editorPath : null;
}
