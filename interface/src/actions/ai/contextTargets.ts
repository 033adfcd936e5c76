// The assistant's pane choices over the live workspace: what the send, the composer and the slash commands
// call. The choices themselves are pure (lib/ai/context/paneTargets).

import {
  activeEditorContextIn, hostNameById as hostNameIn, pickContextSourceIn, pickTerminalTargetIn, sessionLabelByIdIn,
  type ContextSource, type ToolSessionTarget, type WorkspaceSnapshot,
} from "../../lib/ai/context/paneTargets";
import { getSessionCwd } from "../../services/terminal/sessionState";
import { useAppStore } from "../../store/useAppStore";

export type { ContextSource, ToolSessionTarget };
export { paneTitleForContext } from "../../lib/ai/context/paneTargets";

function snapshot(): WorkspaceSnapshot {
  const s = useAppStore.getState();
  return { panes: s.panes, focusedPaneId: s.focusedPaneId, hosts: s.hosts };
}

export function pickContextSource(preferredHostId?: string | null): ContextSource | null {
  return pickContextSourceIn(snapshot(), preferredHostId);
}

export function pickTerminalTarget(preferredHostId?: string | null): ToolSessionTarget | null {
  return pickTerminalTargetIn(snapshot(), getSessionCwd, preferredHostId);
}

export function activeEditorContext(): ContextSource | null {
  return activeEditorContextIn(snapshot());
}

export function sessionLabelById(sessionId: string): string {
  return sessionLabelByIdIn(snapshot(), sessionId);
}

export function hostNameById(hostId: string | null | undefined): string | null {
  return hostNameIn(useAppStore.getState().hosts, hostId);
}

/** The focused pane's host: the host a send prefers. */
export function focusedHostId(): string | null {
  const s = useAppStore.getState();
  return (s.focusedPaneId ? s.panes[s.focusedPaneId]?.hostId : null) ?? null;
}
