// Closing tabs from the tab bar: one tab, a workspace's tabs one after another, or every tab at once. A tab
// goes even when ending its connection failed.

import { PANE_KINDS } from "../../lib/workspace/paneKinds";
import { leafOrder } from "../../lib/workspace/tree";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { HOME_PANE_ID } from "../../types/workspace";
import { disconnectPaneSession } from "../hosts/connectPane";

/** Ends the pane's connection, then removes the pane. */
export async function closePane(paneId: string): Promise<void> {
  const { panes, setPane } = useAppStore.getState();
  const pane = panes[paneId];
  if (pane?.sessionId) {
    try {
      await disconnectPaneSession(paneId, pane, setPane);
    } catch {
      // the pane goes whatever the disconnect did
    }
  }
  useAppStore.getState().removePane(paneId);
}

export async function closePaneById(paneId: string): Promise<void> {
  const pane = useAppStore.getState().panes[paneId];
  if (!pane || paneId === HOME_PANE_ID || !PANE_KINDS[pane.kind].chrome) return;
  await closePane(paneId);
}

export async function closeWorkspaceById(workspaceId: string): Promise<void> {
  const group = useAppStore.getState().workspaceGroups.find((g) => g.id === workspaceId);
  if (!group) return;
  for (const paneId of leafOrder(group.layout)) await closePaneById(paneId);
}

export async function closeAllTabs(): Promise<void> {
  const api = gateway();
  for (const paneId of Object.keys(useAppStore.getState().panes)) {
    const pane = useAppStore.getState().panes[paneId];
    if (!pane?.sessionId) continue;
    try {
      const ends = PANE_KINDS[pane.kind].ends;
      if (ends === "ssh") {
        api.ssh.removeListeners(pane.sessionId);
        await api.ssh.disconnect(pane.sessionId);
      } else if (ends === "files") {
        await api.sftp.disconnect(pane.sessionId);
      }
    } catch {
      // every tab goes whatever its disconnect answered
    }
  }
  useAppStore.getState().clearWorkspace();
}
