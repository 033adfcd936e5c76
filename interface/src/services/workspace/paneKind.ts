// Switching a pane between terminal and SFTP. A connected terminal keeps its SSH connection: the SFTP panel
// opens on it (in the shell's working directory) and the shell goes on running; a connection that is gone
// ends in a fresh SFTP connection of the pane's own.

import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { connectPaneToHost } from "../hosts/connectPane";
import { isSftpAttached, markSftpAttached } from "../sftp/attachedSessions";
import { forgetLocalTransport } from "../sftp/localTransport";
import { activeShellSessionIds } from "../terminal/sessionState";

export type SwitchableKind = "terminal" | "sftp";

function reconnect(paneId: string, kind: SwitchableKind): void {
  const { panes, hosts, setPane } = useAppStore.getState();
  const pane = panes[paneId];
  if (!pane || pane.kind !== kind) return;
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
  let attachedOk = false;
  try {
    const reply = await api.sftp.attachToSsh(sessionId);
    attachedOk = !!reply && "ok" in reply;
  } catch {
    attachedOk = false;
  }
  const { panes, setPane } = useAppStore.getState();
  if (panes[paneId]?.sessionId !== sessionId) return;
  if (attachedOk) {
    markSftpAttached(sessionId);
    setPane(paneId, { kind: "sftp", status: "connected", errorMsg: undefined, workspacePath: known });
    return;
  }
  activeShellSessionIds.delete(sessionId);
  api.ssh.removeListeners(sessionId);
  try {
    await api.ssh.disconnect(sessionId);
  } catch {
    // gone already
  }
  setPane(paneId, { kind: "sftp", sessionId: null, status: "idle", errorMsg: undefined, workspacePath: known });
  reconnect(paneId, "sftp");
}

async function sftpToTerminal(paneId: string, sessionId: string): Promise<void> {
  const { setPane } = useAppStore.getState();
  forgetLocalTransport(sessionId);
  if (isSftpAttached(sessionId)) {
    // Only the SFTP channel closes; the terminal takes up the shell on the same connection.
    try {
      await gateway().sftp.detachFromSsh(sessionId);
    } catch {
      // the channel is gone either way
    }
    setPane(paneId, { kind: "terminal", status: "connected", errorMsg: undefined });
    return;
  }
  // The pane's own SFTP connection has no shell: it ends, and the terminal connects afresh.
  try {
    await gateway().sftp.disconnect(sessionId);
  } catch {
    // gone already
  }
  setPane(paneId, { kind: "terminal", sessionId: null, status: "idle", errorMsg: undefined });
  reconnect(paneId, "terminal");
}

export async function switchPaneKind(paneId: string, kind: SwitchableKind): Promise<void> {
  const pane = useAppStore.getState().panes[paneId];
  if (!pane || pane.kind === kind) return;
  const sessionId = pane.sessionId;
  if (sessionId && pane.kind === "terminal" && kind === "sftp") return terminalToSftp(paneId, sessionId);
  if (sessionId && pane.kind === "sftp" && kind === "terminal") return sftpToTerminal(paneId, sessionId);
  useAppStore.getState().setPane(paneId, { kind, sessionId: null, status: "idle", errorMsg: undefined });
  reconnect(paneId, kind);
}

// A new tab of `kind` on the pane's host, opened where the pane is browsing.
export function openKindInNewTab(paneId: string, kind: SwitchableKind): void {
  const store = useAppStore.getState();
  const pane = store.panes[paneId];
  const host = store.hosts.find((h) => h.id === pane?.hostId);
  if (!pane || !host) return;
  const id = store.addTab();
  if (!id) return;
  const workspacePath = pane.workspacePath ?? null;
  useAppStore.getState().setPane(id, {
    hostId: host.id,
    kind,
    sessionId: null,
    status: "idle",
    errorMsg: undefined,
    workspacePath,
    ...(kind === "terminal" ? { pendingInitialCd: workspacePath } : {}),
  });
  void connectPaneToHost(id, host, useAppStore.getState().setPane);
}
