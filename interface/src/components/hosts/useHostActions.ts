// The host operations of the frame: the start-up load of the host list (once per mount), pointing a pane at
// a host, ending the sessions of every pane of one host, and saving or deleting a host.

import { endsFiles } from "../../lib/workspace/paneKinds";
import { useCallback, useEffect } from "react";
import { gateway } from "../../platform/gateway";
import { connectPaneToHost, disconnectPaneSession } from "../../actions/hosts/connectPane";
import { markAccountDirty } from "../../services/account/accountApi";
import { appConfirm } from "../../services/appDialog";
import { describeFailure, HOSTS_NOT_LOADED, loadHostsAtStartup, saveHosts } from "../../actions/hosts/hostList";
import { useAppStore } from "../../store/useAppStore";
import { pushToast } from "../../store/useUiFeedback";
import type { Credentials, Host } from "../../types/host";


export interface HostActions {
  applyHostToPane(paneId: string, hostId: string): Promise<void>;
  disconnectPanesForHost(hostId: string): Promise<void>;
  saveHostModal(host: Host, cred: Credentials, editingHost: Host | null): Promise<string | null>;
  deleteHost(hostId: string): Promise<void>;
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
    if (endsFiles(pane.kind)) await api.sftp.disconnect(pane.sessionId);
    else {
      api.ssh.removeListeners(pane.sessionId);
      await api.ssh.disconnect(pane.sessionId);
    }
    useAppStore.getState().setPane(paneId, { sessionId: null, status: "idle", errorMsg: undefined });
  }
}

// Stores the secrets, then the whole list; the store takes the new list only once hosts.json holds it.
// Returns null on success, else the text of the refusal. Nothing is written while the list was not loaded:
// its secrets would belong to a host that is never saved.
export async function saveHostModal(host: Host, cred: Credentials, editingHost: Host | null): Promise<string | null> {
  const api = gateway();
  if (!useAppStore.getState().hostsLoaded) return HOSTS_NOT_LOADED;
  try {
    await api.creds.set(host.id, cred);
  } catch (error) {
    return `Could not store the secrets: ${describeFailure(error)}`;
  }
  const current = useAppStore.getState().hosts;
  const hosts = editingHost ? current.map((h) => (h.id === host.id ? host : h)) : [...current, host];
  try {
    await saveHosts(hosts);
  } catch (error) {
    return `Could not save the hosts: ${describeFailure(error)}`;
  }
  useAppStore.getState().setHosts(hosts);
  markAccountDirty();
  return null;
}

// Its stored secrets stay under its id.
export async function deleteHost(hostId: string): Promise<void> {
  if (!(await appConfirm("Delete this host?", { danger: true, okLabel: "Delete" }))) return;
  if (!useAppStore.getState().hostsLoaded) {
    pushToast(HOSTS_NOT_LOADED, { tone: "error" });
    return;
  }
  try {
    await disconnectPanesForHost(hostId);
  } catch (error) {
    pushToast(`Could not disconnect the host's panes: ${describeFailure(error)}`, { tone: "error" });
    return;
  }
  const hosts = useAppStore.getState().hosts.filter((h) => h.id !== hostId);
  try {
    await saveHosts(hosts);
  } catch (error) {
    pushToast(`Could not save the hosts: ${describeFailure(error)}`, { tone: "error" });
    return;
  }
  useAppStore.getState().setHosts(hosts);
  markAccountDirty();
}

export function useHostActions(): HostActions {
  useEffect(() => {
    void loadHostsAtStartup();
  }, []);
  return {
    applyHostToPane: useCallback(applyHostToPane, []),
    disconnectPanesForHost: useCallback(disconnectPanesForHost, []),
    saveHostModal: useCallback(saveHostModal, []),
    deleteHost: useCallback(deleteHost, []),
  };
}
