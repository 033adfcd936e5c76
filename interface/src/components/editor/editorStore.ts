// The store's editor actions as the panel calls them. They belong to the workspace's editor slice; typed
// optional here so the panel also builds against a store without that slice.

import type { SplitDropZone } from "../../lib/workspace/tree";
import { useAppStore, type AppState } from "../../store/useAppStore";

interface EditorTabActions {
  activateEditorTab(paneId: string, editorPath: string): void;
  closeEditorTab(paneId: string, editorPath: string): void;
  reorderEditorTab(paneId: string, draggedPath: string, targetPath: string, position: "before" | "after"): void;
  splitEditorViewInPane(paneId: string, editorPath: string, zone: SplitDropZone): void;
  closeEditorSplitInPane(paneId: string): void;
}

export function editorStore(): AppState & Partial<EditorTabActions> {
  return useAppStore.getState() as AppState & Partial<EditorTabActions>;
}
