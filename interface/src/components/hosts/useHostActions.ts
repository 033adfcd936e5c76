// The host operations of the frame: the start-up load of the host list (once per mount), pointing a pane at
// a host, and ending the sessions of every pane of one host.

import { useCallback, useEffect } from "react";
import { gateway } from "../../platform/gateway";
import { connectPaneToHost, disconnectPaneSession } from "../../services/hosts/connectPane";
import { loadHostsAtStartup } from "../../services/hosts/hostList";
import { useAppStore } from "../../store/useAppStore";

export interface HostActions {
  applyHostToPane(paneId: string, hostId: string): Promise<void>;
  disconnectPanesForHost(hostId: string): Promise<void>;
}

export async function applyHostToPane(paneId: string, hostId: string): Promise<void> {
  const { panes, hosts, setPane } = useAppStore.getState();
  const pane = panes[paneId];
  if (!pane) return;
  if (pane.hostId === hostId && pane.status === "connected" && pane.sessionId) return;
  if (pane.sessionId) await disconnectPaneSession(paneId, pane, setPane);
  setPane(paneId, { hostId });
  const host = hosts.find((h) => h.id === hostId);
  if (!host) return;
  if (!useAppStore.getState().panes[paneId]) return;
  await connectPaneToHost(paneId, host, setPane);
}

export async function disconnectPanesForHost(hostId: string): Promise<void> {
  const api = gateway();
  for (const [paneId, pane] of Object.entries(useAppStore.getState().panes)) {
    if (pane.hostId !== hostId || !pane.sessionId) continue;
    if (pane.kind === "sftp" || pane.kind === "editor") await api.sftp.disconnect(pane.sessionId);
    else {
      api.ssh.removeListeners(pane.sessionId);
      await api.ssh.disconnect(pane.sessionId);
    }
    useAppStore.getState().setPane(paneId, { sessionId: null, status: "idle", errorMsg: undefined });
  }
}

export function useHostActions(): HostActions {
  useEffect(() => {
    void loadHostsAtStartup();
  }, []);
  return {
    applyHostToPane: useCallback(applyHostToPane, []),
    disconnectPanesForHost: useCallback(disconnectPanesForHost, []),
  };
}
