// Splitting editors: a second view inside one editor pane, or one tab moved out into a new editor pane that
// splits another pane's place in the layout. A new pane is written into its workspace like every other split,
// so switching workspaces and back keeps it.

import type { StateCreator } from "zustand";
import { closedTab, editorPaneOf, editorTabList, splitView } from "../lib/workspace/editorTabs";
import { editorPaneTitle } from "../lib/workspace/paneTitle";
import { randomId } from "../lib/randomId";
import {
  containsLeaf,
  findWorkspaceGroupForPane,
  initialSplit,
  insertPaneIntoLeafAt,
  syncActiveWorkspaceGroup,
  type SplitDropZone,
} from "../lib/workspace/tree";
import type { PaneRuntime, WorkspaceSplitLayout } from "../types/workspace";
import type { AppState } from "./useAppStore";
import { canAddPane, newPaneState } from "./workspaceSlice";

export interface EditorSplitActions {
  splitEditorViewInPane(paneId: string, editorPath: string, zone: SplitDropZone): void;
  closeEditorSplitInPane(paneId: string): void;
  // The new pane's id, or null when nothing changed.
  splitEditorTabToPane(paneId: string, editorPath: string, zone: SplitDropZone): string | null;
  splitEditorTabToTargetPane(sourcePaneId: string, editorPath: string, targetPaneId: string, zone: SplitDropZone): string | null;
}

interface Placement {
  layout: WorkspaceSplitLayout;
  // The workspace that gets the layout; null makes a new one.
  groupId: string | null;
}

// The target's place in its workspace: the one on screen while it is active, else the workspace that holds
// the target (a pane is never put into two), else the layout on screen as a new workspace. Undefined when no
// layout holds the target, null when its layout is full.
function placementBeside(s: AppState, targetPaneId: string, newPaneId: string, zone: SplitDropZone): Placement | null | undefined {
  const into = (tree: WorkspaceSplitLayout, groupId: string | null) => {
    const layout = insertPaneIntoLeafAt(tree, targetPaneId, newPaneId, zone);
    return layout && { layout, groupId };
  };
  const onScreen = s.workspaceLayout && containsLeaf(s.workspaceLayout, targetPaneId) ? s.workspaceLayout : null;
  if (onScreen && s.activeWorkspaceId !== null) return into(onScreen, s.activeWorkspaceId);
  const group = findWorkspaceGroupForPane(s.workspaceGroups, targetPaneId);
  if (group) return into(group.layout, group.id);
  return onScreen ? into(onScreen, null) : undefined;
}

// A tab leaves its pane for a new editor pane on the same host and session.
function splitOff(s: AppState, sourcePaneId: string, editorPath: string) {
  const source = editorPaneOf(s, sourcePaneId);
  if (!source || editorTabList(source).length < 2 || !canAddPane(s)) return null;
  const sourceFields = closedTab(source, editorPath);
  if (!sourceFields) return null;
  const pane: PaneRuntime = {
    ...newPaneState,
    hostId: source.hostId,
    kind: "editor",
    workspacePath: source.workspacePath ?? null,
    editorPath,
    editorTabs: [editorPath],
    sessionId: source.sessionId,
    status: source.status,
    sessionTitle: editorPaneTitle(editorPath, [editorPath]),
  };
  return { source: { ...source, ...sourceFields }, pane };
}

export const createEditorSplitActions: StateCreator<AppState, [], [], EditorSplitActions> = (set, get) => {
  // Applies a split-off: the source loses the tab, the new pane joins the tabs after its source and the
  // layout, takes the focus, and the tab drag is over.
  const apply = (sourcePaneId: string, place: (newPaneId: string) => Placement | null | undefined, editorPath: string) => {
    const s = get();
    const moved = splitOff(s, sourcePaneId, editorPath);
    if (!moved) return null;
    const id = randomId();
    const placement = place(id);
    if (!placement) return null;
    const at = s.tabOrder.indexOf(sourcePaneId);
    const tabOrder = at < 0 ? [...s.tabOrder, id] : [...s.tabOrder.slice(0, at + 1), id, ...s.tabOrder.slice(at + 1)];
    const { layout, groupId } = placement;
    let groups: Pick<AppState, "workspaceGroups" | "activeWorkspaceId" | "workspaceTabTitle">;
    if (groupId === null) {
      const made = randomId();
      groups = { workspaceGroups: [...s.workspaceGroups, { id: made, title: null, layout }], activeWorkspaceId: made, workspaceTabTitle: null };
    } else {
      const title =
        groupId === s.activeWorkspaceId ? s.workspaceTabTitle : (s.workspaceGroups.find((g) => g.id === groupId)?.title ?? null);
      groups = { workspaceGroups: syncActiveWorkspaceGroup(s.workspaceGroups, groupId, layout, title), activeWorkspaceId: groupId, workspaceTabTitle: title };
    }
    set({
      panes: { ...s.panes, [sourcePaneId]: moved.source, [id]: moved.pane },
      tabOrder,
      workspaceLayout: layout,
      ...groups,
      focusedPaneId: id,
      draggingEditorTab: null,
    });
    return id;
  };

  return {
    splitEditorViewInPane: (paneId, editorPath, zone) => {
      const pane = editorPaneOf(get(), paneId);
      const fields = pane && splitView(pane, editorPath, zone);
      if (fields) set({ panes: { ...get().panes, [paneId]: { ...pane, ...fields } } });
    },

    closeEditorSplitInPane: (paneId) => {
      const pane = editorPaneOf(get(), paneId);
      if (!pane?.editorSecondaryPath) return;
      const fields = { editorSecondaryPath: null, editorSplitDirection: null, editorSplitGroup: null };
      set({ panes: { ...get().panes, [paneId]: { ...pane, ...fields } } });
    },

    splitEditorTabToTargetPane: (sourcePaneId, editorPath, targetPaneId, zone) => {
      const s = get();
      if (!s.workspaceLayout || !containsLeaf(s.workspaceLayout, targetPaneId)) return null;
      return apply(sourcePaneId, (id) => placementBeside(s, targetPaneId, id, zone), editorPath);
    },

    // Beside its own pane; a pane outside every layout gets a new two-pane workspace with it.
    splitEditorTabToPane: (paneId, editorPath, zone) => {
      const s = get();
      return apply(
        paneId,
        (id) => {
          const beside = placementBeside(s, paneId, id, zone);
          return beside === undefined ? { layout: initialSplit(paneId, id, zone), groupId: null } : beside;
        },
        editorPath,
      );
    },
  };
};
