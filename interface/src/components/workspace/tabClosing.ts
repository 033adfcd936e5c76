// Closing tabs from the tab bar: one tab, a workspace's tabs one after another, or every tab at once. A tab
// goes even when ending its connection failed.

import { leafOrder } from "../../lib/workspace/tree";
import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { HOME_PANE_ID } from "../../types/workspace";
import { closePane } from "./PaneChrome";

export async function closePaneById(paneId: string): Promise<void> {
  const pane = useAppStore.getState().panes[paneId];
  if (!pane || paneId === HOME_PANE_ID || pane.kind === "home") return;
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
      if (pane.kind === "terminal") {
        api.ssh.removeListeners(pane.sessionId);
        await api.ssh.disconnect(pane.sessionId);
      } else if (pane.kind === "sftp" || pane.kind === "editor") {
        await api.sftp.disconnect(pane.sessionId);
      }
    } catch {
      // every tab goes whatever its disconnect answered
    }
  }
  useAppStore.getState().clearWorkspace();
}
