// Closing tabs from the tab bar: one tab, a workspace's tabs one after another, or every tab at once. A tab
// goes even when ending its connection failed.

import { PANE_KINDS } from "../../lib/workspace/paneKinds";
import { leafOrder } from "../../lib/workspace/tree";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { HOME_PANE_ID } from "../../types/workspace";
import { disconnectPaneSession } from "../hosts/connectPane";
import { confirmClosingPanes } from "./unsavedChanges";

// Closes the pane, once nothing unsaved would go with it unasked.
export async function closePane(paneId: string): Promise<void> {
  if (!(await confirmClosingPanes([paneId]))) return;
  await endPane(paneId);
}

// Ends the pane's connection, then removes the pane, asking nothing.
export async function endPane(paneId: string): Promise<void> {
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

function closable(paneId: string): boolean {
  const pane = useAppStore.getState().panes[paneId];
  return !!pane && paneId !== HOME_PANE_ID && !!PANE_KINDS[pane.kind].chrome;
}

export async function closePaneById(paneId: string): Promise<void> {
  if (closable(paneId)) await closePane(paneId);
}

// One question for the whole workspace, then its panes close one after another.
export async function closeWorkspaceById(workspaceId: string): Promise<void> {
  const group = useAppStore.getState().workspaceGroups.find((g) => g.id === workspaceId);
  if (!group) return;
  const paneIds = leafOrder(group.layout).filter(closable);
  if (!(await confirmClosingPanes(paneIds))) return;
  for (const paneId of paneIds) if (closable(paneId)) await endPane(paneId);
}

export async function closeAllTabs(): Promise<void> {
  if (!(await confirmClosingPanes(Object.keys(useAppStore.getState().panes)))) return;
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
