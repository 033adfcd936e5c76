// The editor actions: which files an editor pane holds, which one is active and how the pane is split. All of
// it lives in the pane's fields, so a remounted editor panel finds it again. Actions are synchronous and
// total: anything that does not apply (an unknown pane, another kind, a path that is no tab, a full
// workspace) leaves the store as it was.

import type { StateCreator } from "zustand";
import { activatedTab, closedTab, editorPaneOf, openedTab, reorderedTabs } from "../lib/workspace/editorTabs";
import { editorPaneTitle } from "../lib/workspace/paneTitle";
import { leaf } from "../lib/workspace/tree";
import { randomId } from "../lib/randomId";
import type { PaneRuntime } from "../types/workspace";
import { createEditorSplitActions, type EditorSplitActions } from "./editorSplitActions";
import type { AppState } from "./useAppStore";
import { canAddPane, newPaneState } from "./workspaceSlice";

export interface EditorTabActions {
  // The pane that shows the file (reused or new), or null at the tab limit.
  openEditorTab(request: { hostId: string; editorPath: string }): string | null;
  activateEditorTab(paneId: string, editorPath: string): void;
  closeEditorTab(paneId: string, editorPath: string): void;
  reorderEditorTab(paneId: string, draggedPath: string, targetPath: string, position: "before" | "after"): void;
}

export type EditorActions = EditorTabActions & EditorSplitActions;

// A pane of this host to open a file in: the focused one first, then the first in tab order.
function reusableEditorPane(state: AppState, hostId: string): string | null {
  const fits = (id: string | null) => {
    if (!id) return false;
    const pane = editorPaneOf(state, id);
    return !!pane && pane.hostId === hostId;
  };
  if (fits(state.focusedPaneId)) return state.focusedPaneId;
  return state.tabOrder.find(fits) ?? null;
}

const createEditorTabActions: StateCreator<AppState, [], [], EditorTabActions> = (set, get) => {
  const mergeInto = (paneId: string, fields: Partial<PaneRuntime>) => {
    const panes = get().panes;
    set({ panes: { ...panes, [paneId]: { ...panes[paneId], ...fields } } });
  };
  return {
    openEditorTab: ({ hostId, editorPath }) => {
      if (!editorPath) return null;
      const s = get();
      const reuse = reusableEditorPane(s, hostId);
      if (reuse) {
        mergeInto(reuse, { kind: "editor", ...openedTab(s.panes[reuse], editorPath) });
        get().setFocusedPane(reuse);
        return reuse;
      }
      if (!canAddPane(s)) return null;
      const id = randomId();
      const pane: PaneRuntime = {
        ...newPaneState,
        hostId,
        kind: "editor",
        editorPath,
        editorTabs: [editorPath],
        sessionTitle: editorPaneTitle(editorPath, [editorPath]),
      };
      // Like a new tab: it is focused (and so connects itself) but the layout on screen stays.
      if (s.tabOrder.length === 0) {
        set({ panes: { [id]: pane }, tabOrder: [id], focusedPaneId: id, workspaceLayout: leaf(id) });
      } else {
        set({ panes: { ...s.panes, [id]: pane }, tabOrder: [...s.tabOrder, id], focusedPaneId: id });
      }
      return id;
    },

    activateEditorTab: (paneId, editorPath) => {
      const pane = editorPaneOf(get(), paneId);
      if (!pane || !editorPath) return;
      mergeInto(paneId, activatedTab(pane, editorPath));
      get().setFocusedPane(paneId);
    },

    closeEditorTab: (paneId, editorPath) => {
      const pane = editorPaneOf(get(), paneId);
      const fields = pane && closedTab(pane, editorPath);
      if (fields) mergeInto(paneId, fields);
    },

    reorderEditorTab: (paneId, draggedPath, targetPath, position) => {
      const pane = editorPaneOf(get(), paneId);
      const editorTabs = pane && reorderedTabs(pane, draggedPath, targetPath, position);
      if (editorTabs) mergeInto(paneId, { editorTabs });
    },
  };
};

export const createEditorActions: StateCreator<AppState, [], [], EditorActions> = (...a) => ({
  ...createEditorTabActions(...a),
  ...createEditorSplitActions(...a),
});
