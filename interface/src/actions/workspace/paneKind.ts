// Switching a pane to SFTP. A connected terminal keeps its SSH connection: the SFTP panel opens on it (in
// the shell's working directory) and the shell goes on running; a connection that is gone ends in a fresh
// SFTP connection of the pane's own.

import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { connectPaneToHost } from "../hosts/connectPane";
import { markSftpAttached } from "../sftp/attachedSessions";
import { activeShellSessionIds } from "../../services/terminal/sessionState";

function connectIfStillSftp(paneId: string): void {
  const { panes, hosts, setPane } = useAppStore.getState();
  const pane = panes[paneId];
  if (!pane || pane.kind !== "sftp") return;
  const host = hosts.find((h) => h.id === pane.hostId);
  if (host) void connectPaneToHost(paneId, host, setPane);
}

async function terminalToSftp(paneId: string, sessionId: string): Promise<void> {
  const api = gateway();
  let directory: string | null = null;
  try {
    directory = await api.ssh.getCwd(sessionId);
  } catch {
    // the pane's last known folder stands in
  }
  const known = directory?.trim() || useAppStore.getState().panes[paneId]?.workspacePath || null;
  let attached = false;
  try {
    const reply = await api.sftp.attachToSsh(sessionId);
    attached = !!reply && "ok" in reply;
  } catch {
    attached = false;
  }
  const { panes, setPane } = useAppStore.getState();
  if (panes[paneId]?.sessionId !== sessionId) return;
  if (attached) {
    markSftpAttached(sessionId);
    setPane(paneId, { kind: "sftp", status: "connected", errorMsg: undefined, workspacePath: known });
    return;
  }
  // The SSH connection is gone: end what is left of it and connect afresh as SFTP.
  activeShellSessionIds.delete(sessionId);
  api.ssh.removeListeners(sessionId);
  try {
    await api.ssh.disconnect(sessionId);
  } catch {
    // gone already
  }
  setPane(paneId, { kind: "sftp", sessionId: null, status: "idle", errorMsg: undefined, workspacePath: known });
  connectIfStillSftp(paneId);
}

export async function switchPaneToSftp(paneId: string): Promise<void> {
  const pane = useAppStore.getState().panes[paneId];
  if (!pane || pane.kind === "sftp") return;
  if (pane.sessionId && pane.kind === "terminal") return terminalToSftp(paneId, pane.sessionId);
  if (pane.sessionId) return;
  useAppStore.getState().setPane(paneId, { kind: "sftp", sessionId: null, status: "idle", errorMsg: undefined });
  connectIfStillSftp(paneId);
}
