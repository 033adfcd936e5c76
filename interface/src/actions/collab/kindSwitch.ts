// A writing guest asked to turn the shared pane into a terminal or an SFTP panel. Unlike the pane header's
// switch, the pane's session ends entirely and the pane connects afresh as the new kind, then the share
// follows it.

import { sharePaneOf } from "../../lib/collab/shares";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { connectPaneToHost, disconnectPaneSession } from "../hosts/connectPane";
import { getCollabSharedPaneId, retargetShare } from "./collabClient";

export async function switchSharedPaneKind(kind: "terminal" | "sftp"): Promise<void> {
  const start = useAppStore.getState();
  const paneId = getCollabSharedPaneId() ?? start.focusedPaneId;
  const pane = paneId ? start.panes[paneId] : undefined;
  if (!paneId || !pane || pane.kind === kind || (kind !== "terminal" && kind !== "sftp") || !pane.hostId) return;
  if (!start.hosts.some((h) => h.id === pane.hostId)) return;
  let directory: string | null = null;
  if (pane.kind === "terminal" && kind === "sftp" && pane.sessionId) {
    try {
      directory = (await gateway().ssh.getCwd(pane.sessionId))?.trim() || null;
    } catch {
      // the pane opens in its usual folder
    }
  }
  const setPane = useAppStore.getState().setPane;
  await disconnectPaneSession(paneId, pane, setPane);
  const now = useAppStore.getState().panes[paneId];
  if (!now) return;
  setPane(paneId, { kind, sessionId: null, status: "idle", errorMsg: undefined, ...(directory ? { workspacePath: directory } : {}) });
  const s = useAppStore.getState();
  const host = s.hosts.find((h) => h.id === s.panes[paneId]?.hostId);
  if (s.panes[paneId]?.kind !== kind || !host) return;
  await connectPaneToHost(paneId, host, setPane);
  const after = useAppStore.getState();
  if (after.panes[paneId]?.kind !== kind || after.panes[paneId]?.status !== "connected") return;
  const shared = sharePaneOf(after, paneId);
  if (shared) retargetShare(shared);
}
