// Opening a saved workspace into the store: beside the open tabs, or in place of all of them.

import type { StateCreator } from "zustand";
import { randomId } from "../lib/randomId";
import { containsLeaf, leafCount, leafOrder } from "../lib/workspace/tree";
import { deserializeWorkspaceSnapshot, type WorkspaceSnapshot } from "../lib/workspace/savedWorkspaces";
import { HOME_PANE_ID, MAX_TABS } from "../types/workspace";
import type { AppState } from "./useAppStore";
import { homePaneInitial } from "./workspaceSlice";

export interface SavedWorkspacesSlice {
  // Replaces every open tab and workspace; throws the reader's error for a snapshot it cannot read.
  restoreWorkspaceFromSnapshot(snapshot: WorkspaceSnapshot): void;
  // False when the snapshot cannot be read or its panes would take the tabs above MAX_TABS.
  appendWorkspaceFromSnapshot(snapshot: WorkspaceSnapshot, workspaceTabTitle: string | null): boolean;
}

export const createSavedWorkspacesSlice: StateCreator<AppState, [], [], SavedWorkspacesSlice> = (set, get) => ({
  restoreWorkspaceFromSnapshot: (snapshot) => {
    const read = deserializeWorkspaceSnapshot(snapshot);
    let tabOrder = read.tabOrder;
    let focus = read.focusedPaneId;
    if (leafCount(read.workspaceLayout) >= 2) {
      const leaves = leafOrder(read.workspaceLayout);
      tabOrder = tabOrder.filter((id) => leaves.includes(id));
      if (!containsLeaf(read.workspaceLayout, focus)) focus = leaves[0] ?? tabOrder[0];
    }
    const panes = { [HOME_PANE_ID]: homePaneInitial, ...Object.fromEntries(tabOrder.map((id) => [id, read.panes[id]])) };
    const id = randomId();
    set({
      tabOrder: [HOME_PANE_ID, ...tabOrder],
      panes,
      workspaceLayout: read.workspaceLayout,
      workspaceGroups: [{ id, title: null, layout: read.workspaceLayout }],
      activeWorkspaceId: id,
      focusedPaneId: focus,
      workspaceTabTitle: null,
      draggingPaneId: null,
    });
  },

  appendWorkspaceFromSnapshot: (snapshot, workspaceTabTitle) => {
    let read;
    try {
      read = deserializeWorkspaceSnapshot(snapshot);
    } catch {
      return false;
    }
    const s = get();
    if (s.tabOrder.length + read.tabOrder.length > MAX_TABS) return false;
    const title = workspaceTabTitle?.trim() || null;
    const open = s.tabOrder.includes(HOME_PANE_ID) ? [HOME_PANE_ID, ...s.tabOrder.filter((t) => t !== HOME_PANE_ID)] : s.tabOrder;
    const id = randomId();
    set({
      tabOrder: [...open, ...read.tabOrder],
      panes: { ...s.panes, ...read.panes },
      workspaceLayout: read.workspaceLayout,
      workspaceGroups: [...s.workspaceGroups, { id, title, layout: read.workspaceLayout }],
      activeWorkspaceId: id,
      focusedPaneId: read.focusedPaneId,
      workspaceTabTitle: title,
      draggingPaneId: null,
    });
    return true;
  },
});
