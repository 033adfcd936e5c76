// Tabs, panes, the layout on screen and the focus. Actions are synchronous, replace only the maps and lists
// they change and refuse by returning null or doing nothing.

import type { StateCreator } from "zustand";
import { randomId } from "../lib/randomId";
import {
  containsLeaf,
  findWorkspaceGroupForPane,
  besideOnZone,
  initialSplit,
  insertPaneAtRoot,
  insertPaneIntoLeafAt,
  leaf,
  leafCount,
  leafOrder,
  movePaneInLayout,
  normalizedAfterRemoval,
  removePaneFromWorkspaceGroups,
  removingPane,
  replaceLeaf,
  rotatedAxisPreservingChildOrder,
  swapLeafPaneIds,
  syncActiveWorkspaceGroup,
  type SplitDropZone,
} from "../lib/workspace/tree";
import { PANE_KINDS } from "../lib/workspace/paneKinds";
import { LOCALHOST_HOST_ID } from "../types/host";
import {
  HOME_PANE_ID,
  MAX_TABS,
  MAX_WORKSPACE_PANES,
  type DraggingEditorTab,
  type PaneRuntime,
  type WorkspaceGroup,
  type WorkspaceSplitLayout,
} from "../types/workspace";
import type { AppState } from "./useAppStore";

export const homePaneInitial: PaneRuntime = {
  hostId: null,
  kind: "home",
  browserUrl: null,
  workspacePath: null,
  editorPath: null,
  editorTabs: null,
  editorSecondaryPath: null,
  editorSplitDirection: null,
  editorSplitGroup: null,
  sessionId: null,
  status: "idle",
  sessionTitle: null,
};

// A new tab: an idle terminal on the built-in local host.
export const newPaneState: PaneRuntime = { ...homePaneInitial, hostId: LOCALHOST_HOST_ID, kind: "terminal" };

export interface WorkspaceSlice {
  tabOrder: string[];
  workspaceLayout: WorkspaceSplitLayout | null;
  workspaceGroups: WorkspaceGroup[];
  activeWorkspaceId: string | null;
  panes: Record<string, PaneRuntime>;
  focusedPaneId: string | null;
  draggingPaneId: string | null;
  draggingEditorTab: DraggingEditorTab | null;
  workspaceTabTitle: string | null;

  setPane(paneId: string, partial: Partial<PaneRuntime>): void;
  setFocusedPane(paneId: string): void;
  activateWorkspaceGroup(workspaceId: string): void;
  setWorkspaceTabTitle(title: string): void;
  setDraggingPaneId(paneId: string | null): void;
  setDraggingEditorTab(value: DraggingEditorTab | null): void;
  addTab(): string | null;
  reorderTab(draggedPaneId: string, targetPaneId: string, position: "before" | "after"): void;
  applySessionClosed(sessionId: string): void;
  removePane(paneId: string): void;
  movePaneByDrag(draggedPaneId: string, targetPaneId: string, zone: SplitDropZone): boolean;
  detachPaneFromWorkspace(paneId: string): void;
  swapPanesInWorkspace(paneIdA: string, paneIdB: string): boolean;
  toggleSplitOrientation(): void;
  // Every pane, tab, workspace and drag gone, the home pane included.
  clearWorkspace(): void;
}

export const WORKSPACE_FULL_ALERT = `This workspace is full (maximum ${MAX_WORKSPACE_PANES} panes).`;

// Where the store's refusals and diagnostic lines go. The store calls nothing out of itself: the page's entry
// points these at its dialog and debug log; until then (and in tests) they go nowhere.
export const workspaceNotices = {
  alert: (_text: string): void => {},
  debug: (_scope: string, _message: string, _data?: unknown): void => {},
};

// Tabs that count towards MAX_TABS; a tab id without a pane counts.
export function countedTabs(state: Pick<AppState, "tabOrder" | "panes">): number {
  return state.tabOrder.filter((id) => {
    const pane = state.panes[id];
    return !pane || !PANE_KINDS[pane.kind]?.lightweight;
  }).length;
}

export function canAddPane(state: Pick<AppState, "tabOrder" | "panes">): boolean {
  return countedTabs(state) < MAX_TABS;
}

const emptied = {
  panes: {},
  tabOrder: [],
  focusedPaneId: null,
  workspaceLayout: null,
  workspaceGroups: [],
  activeWorkspaceId: null,
  workspaceTabTitle: null,
  draggingPaneId: null,
  draggingEditorTab: null,
};

export const createWorkspaceSlice: StateCreator<AppState, [], [], WorkspaceSlice> = (set, get) => ({
  tabOrder: [HOME_PANE_ID],
  workspaceLayout: null,
  workspaceGroups: [],
  activeWorkspaceId: null,
  panes: { [HOME_PANE_ID]: homePaneInitial },
  focusedPaneId: HOME_PANE_ID,
  draggingPaneId: null,
  draggingEditorTab: null,
  workspaceTabTitle: null,

  setPane: (paneId, partial) => {
    const { panes, tabOrder } = get();
    const current = panes[paneId];
    if (!current && !tabOrder.includes(paneId)) return;
    set({ panes: { ...panes, [paneId]: { ...(current ?? newPaneState), ...partial } } });
  },

  setFocusedPane: (paneId) => {
    const s = get();
    if (!s.panes[paneId]) return;
    const group = findWorkspaceGroupForPane(s.workspaceGroups, paneId);
    if (group && group.id !== s.activeWorkspaceId) {
      set({
        focusedPaneId: paneId,
        activeWorkspaceId: group.id,
        workspaceLayout: group.layout,
        workspaceTabTitle: group.title,
      });
      return;
    }
    if (!containsLeaf(s.workspaceLayout, paneId)) {
      set({ focusedPaneId: paneId, workspaceLayout: leaf(paneId), activeWorkspaceId: null });
      return;
    }
    if (leafCount(s.workspaceLayout) === 1) set({ focusedPaneId: paneId, workspaceLayout: leaf(paneId) });
    else set({ focusedPaneId: paneId });
  },

  activateWorkspaceGroup: (workspaceId) => {
    const s = get();
    const group = s.workspaceGroups.find((g) => g.id === workspaceId);
    if (!group) return;
    const keepFocus = s.focusedPaneId !== null && containsLeaf(group.layout, s.focusedPaneId);
    set({
      activeWorkspaceId: group.id,
      workspaceLayout: group.layout,
      workspaceTabTitle: group.title,
      focusedPaneId: keepFocus ? s.focusedPaneId : (leafOrder(group.layout)[0] ?? null),
    });
  },

  setWorkspaceTabTitle: (title) => {
    const s = get();
    const trimmed = title.trim() || null;
    set({
      workspaceTabTitle: trimmed,
      workspaceGroups: syncActiveWorkspaceGroup(s.workspaceGroups, s.activeWorkspaceId, s.workspaceLayout, trimmed),
    });
  },

  setDraggingPaneId: (draggingPaneId) => set({ draggingPaneId }),
  setDraggingEditorTab: (draggingEditorTab) => set({ draggingEditorTab }),

  addTab: () => {
    const s = get();
    if (!canAddPane(s)) return null;
    const id = randomId();
    if (s.tabOrder.length === 0) {
      set({ panes: { [id]: newPaneState }, tabOrder: [id], focusedPaneId: id, workspaceLayout: leaf(id) });
    } else {
      set({ panes: { ...s.panes, [id]: newPaneState }, tabOrder: [...s.tabOrder, id], focusedPaneId: id });
    }
    return id;
  },

  reorderTab: (draggedPaneId, targetPaneId, position) => {
    const { tabOrder } = get();
    if (draggedPaneId === HOME_PANE_ID || draggedPaneId === targetPaneId) return;
    const from = tabOrder.indexOf(draggedPaneId);
    const target = tabOrder.indexOf(targetPaneId);
    if (from < 0 || target < 0) return;
    const next = tabOrder.filter((id) => id !== draggedPaneId);
    let at = position === "before" ? target : target + 1;
    if (from < target) at -= 1;
    next.splice(at, 0, draggedPaneId);
    const home = next.indexOf(HOME_PANE_ID);
    if (home > 0) {
      next.splice(home, 1);
      next.unshift(HOME_PANE_ID);
    }
    set({ tabOrder: next });
  },

  applySessionClosed: (sessionId) => {
    const { panes } = get();
    let changed = false;
    const next: Record<string, PaneRuntime> = {};
    for (const [id, pane] of Object.entries(panes)) {
      if (pane.sessionId === sessionId) {
        changed = true;
        const { errorMsg: _dropped, ...rest } = pane;
        next[id] = { ...rest, status: "idle", sessionId: null };
      } else {
        next[id] = pane;
      }
    }
    if (changed) set({ panes: next });
  },

  removePane: (paneId) => {
    const s = get();
    if (!s.panes[paneId]) return;
    const tabOrder = s.tabOrder.filter((id) => id !== paneId);
    if (tabOrder.length === 0) {
      set(emptied);
      return;
    }
    const panes = { ...s.panes };
    delete panes[paneId];
    const workspaceGroups = removePaneFromWorkspaceGroups(s.workspaceGroups, paneId);
    const focus =
      s.focusedPaneId !== null && s.focusedPaneId !== paneId && panes[s.focusedPaneId]
        ? s.focusedPaneId
        : (tabOrder.find((id) => panes[id]) ?? Object.keys(panes)[0] ?? null);
    const base = { panes, tabOrder, workspaceGroups };
    if (focus === null) {
      set(base);
      return;
    }
    if (s.workspaceLayout === null) {
      set({ ...base, focusedPaneId: focus });
      return;
    }
    if (!containsLeaf(s.workspaceLayout, paneId)) {
      if (containsLeaf(s.workspaceLayout, focus)) set({ ...base, focusedPaneId: focus });
      else set({ ...base, focusedPaneId: focus, workspaceLayout: leaf(focus), activeWorkspaceId: null });
      return;
    }
    const rest = normalizedAfterRemoval(removingPane(s.workspaceLayout, paneId));
    if (!rest) {
      set({
        ...base,
        focusedPaneId: focus,
        workspaceLayout: tabOrder.length === 1 ? leaf(tabOrder[0]) : null,
        activeWorkspaceId: null,
      });
      return;
    }
    const restFocus = containsLeaf(rest, focus) ? focus : leafOrder(rest)[0];
    set({
      ...base,
      focusedPaneId: restFocus,
      workspaceLayout: rest,
      workspaceGroups: syncActiveWorkspaceGroup(workspaceGroups, s.activeWorkspaceId, rest, s.workspaceTabTitle),
    });
  },

  movePaneByDrag: (draggedPaneId, targetPaneId, zone) => {
    const s = get();
    const onScreen = s.workspaceLayout;
    const draggedInTree = containsLeaf(onScreen, draggedPaneId);
    const targetInTree = containsLeaf(onScreen, targetPaneId);
    const draggedGroup = findWorkspaceGroupForPane(s.workspaceGroups, draggedPaneId);
    const targetGroup = findWorkspaceGroupForPane(s.workspaceGroups, targetPaneId);

    if (draggedGroup && targetGroup && draggedGroup.id !== targetGroup.id) {
      if (leafCount(draggedGroup.layout) + leafCount(targetGroup.layout) > MAX_WORKSPACE_PANES) {
        workspaceNotices.alert(WORKSPACE_FULL_ALERT);
        return false;
      }
      if (leafOrder(draggedGroup.layout).some((id) => containsLeaf(targetGroup.layout, id))) return false;
      const merged = replaceLeaf(
        targetGroup.layout,
        targetPaneId,
        besideOnZone(leaf(targetPaneId), draggedGroup.layout, zone),
      );
      set({
        workspaceGroups: s.workspaceGroups
          .filter((g) => g.id !== draggedGroup.id)
          .map((g) => (g.id === targetGroup.id ? { ...g, layout: merged } : g)),
        activeWorkspaceId: targetGroup.id,
        workspaceTabTitle: targetGroup.title,
        workspaceLayout: merged,
        focusedPaneId: draggedPaneId,
        draggingPaneId: null,
      });
      return true;
    }
    if (targetInTree && !draggedInTree && leafCount(onScreen) >= MAX_WORKSPACE_PANES) {
      workspaceNotices.alert(WORKSPACE_FULL_ALERT);
      return false;
    }
    if (!draggedGroup && !targetGroup) {
      if (draggedPaneId === targetPaneId) return false;
      const id = randomId();
      const layout = initialSplit(targetPaneId, draggedPaneId, zone);
      set({
        workspaceGroups: [...s.workspaceGroups, { id, title: null, layout }],
        activeWorkspaceId: id,
        workspaceTabTitle: null,
        workspaceLayout: layout,
        focusedPaneId: draggedPaneId,
        draggingPaneId: null,
      });
      return true;
    }

    let next: WorkspaceSplitLayout | null;
    if (onScreen && draggedInTree && targetInTree) {
      next = movePaneInLayout(onScreen, draggedPaneId, targetPaneId, zone);
    } else if (onScreen && targetInTree) {
      next = insertPaneIntoLeafAt(onScreen, targetPaneId, draggedPaneId, zone);
    } else {
      const base = draggedInTree ? normalizedAfterRemoval(removingPane(onScreen, draggedPaneId)) : onScreen;
      if (!base) {
        next = initialSplit(targetPaneId, draggedPaneId, zone);
      } else {
        const withTarget = insertPaneAtRoot(base, targetPaneId, zone);
        next = withTarget && insertPaneIntoLeafAt(withTarget, targetPaneId, draggedPaneId, zone);
      }
    }
    if (!next) return false;
    workspaceNotices.debug("split", "movePaneByDrag applied", {
      draggedPaneId,
      targetPaneId,
      zone,
      leavesBefore: leafCount(onScreen),
      leavesAfter: leafCount(next),
      draggedWasInTree: draggedInTree,
      targetWasInTree: targetInTree,
    });
    set({
      workspaceLayout: next,
      workspaceGroups: syncActiveWorkspaceGroup(s.workspaceGroups, s.activeWorkspaceId, next, s.workspaceTabTitle),
      focusedPaneId: draggedPaneId,
      draggingPaneId: null,
    });
    return true;
  },

  detachPaneFromWorkspace: (paneId) => {
    const s = get();
    if (!containsLeaf(s.workspaceLayout, paneId)) return;
    const rest = normalizedAfterRemoval(removingPane(s.workspaceLayout, paneId));
    if (leafCount(rest) <= 1) {
      set({
        workspaceLayout: rest,
        workspaceGroups: s.workspaceGroups.filter((g) => g.id !== s.activeWorkspaceId),
        activeWorkspaceId: null,
        workspaceTabTitle: null,
        focusedPaneId: paneId,
      });
      return;
    }
    set({
      workspaceLayout: rest,
      workspaceGroups: syncActiveWorkspaceGroup(s.workspaceGroups, s.activeWorkspaceId, rest, s.workspaceTabTitle),
      focusedPaneId: paneId,
    });
  },

  swapPanesInWorkspace: (paneIdA, paneIdB) => {
    const s = get();
    if (!s.workspaceLayout) return false;
    const next = swapLeafPaneIds(s.workspaceLayout, paneIdA, paneIdB);
    if (!next) return false;
    set({
      workspaceLayout: next,
      workspaceGroups: syncActiveWorkspaceGroup(s.workspaceGroups, s.activeWorkspaceId, next, s.workspaceTabTitle),
      focusedPaneId: paneIdA,
      draggingPaneId: null,
    });
    return true;
  },

  toggleSplitOrientation: () => {
    const s = get();
    if (!s.workspaceLayout || leafCount(s.workspaceLayout) !== 2) return;
    const next = rotatedAxisPreservingChildOrder(s.workspaceLayout);
    set({
      workspaceLayout: next,
      workspaceGroups: syncActiveWorkspaceGroup(s.workspaceGroups, s.activeWorkspaceId, next, s.workspaceTabTitle),
    });
  },

  clearWorkspace: () => set(emptied),
});
