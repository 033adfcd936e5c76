// The data every pane drag and editor tab drag carries, how a drop reads it back, and the mark that tells the
// header's release fallback that a native drop handler already applied the drop.

import { useAppStore } from "../../store/useAppStore";
import type { DraggingEditorTab } from "../../types/workspace";

export const PANE_ID_TYPE = "application/x-tesmoro-pane-id";
export const PANE_DRAG_KIND = "tesmoro-pane";

// An editor tab's drag: the path for tab strips (reordering) and for drop targets (splitting), the pane it
// comes from, and a marker type naming that pane, which a drop target can see before the drop reveals values.
export const EDITOR_TAB_TYPE = "application/x-tesmoro-editor-tab";
export const EDITOR_TAB_PATH_TYPE = "application/x-tesmoro-editor-tab-path";
export const EDITOR_SOURCE_PANE_TYPE = "application/x-tesmoro-editor-source-pane-id";
// Drag types are lower-cased by the browser, so the marker is too.
export const editorPaneMarkerType = (paneId: string) => `application/x-tesmoro-editor-pane-${paneId}`.toLowerCase();

const TRANSPARENT_GIF = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// Whether a native drop handler applied the running header drag's drop. It is kept per drag rather than for a
// span of time: the drag's end can come long after its drop (the drop's own re-layout runs in between, and
// more so on a busy machine), and the fallback must still stand back then instead of applying the move twice.
let dropHandled = false;
let transparentImage: HTMLImageElement | null = null;

export function setupPaneDragDataTransfer(
  event: DragEvent | React.DragEvent,
  paneId: string,
  setDraggingPaneId: (paneId: string | null) => void,
): void {
  const data = event.dataTransfer;
  if (data) {
    data.effectAllowed = "move";
    data.setData(PANE_ID_TYPE, paneId);
    data.setData("text/plain", paneId);
  }
  dropHandled = false;
  setDraggingPaneId(paneId);
  if (data) {
    if (!transparentImage) {
      transparentImage = new Image(1, 1);
      transparentImage.src = TRANSPARENT_GIF;
    }
    data.setDragImage(transparentImage, 0, 0);
  }
}

export function markPaneDropHandled(): void {
  dropHandled = true;
}

// Whether the drag now ending had its drop applied by a native handler; the mark goes with the answer.
export function takePaneDropHandled(): boolean {
  const handled = dropHandled;
  dropHandled = false;
  return handled;
}

export function setupEditorTabDragData(data: DataTransfer | null, paneId: string, editorPath: string): void {
  if (!data) return;
  data.effectAllowed = "move";
  data.setData(EDITOR_TAB_TYPE, editorPath);
  data.setData(EDITOR_TAB_PATH_TYPE, editorPath);
  data.setData(EDITOR_SOURCE_PANE_TYPE, paneId);
  data.setData(editorPaneMarkerType(paneId), "1");
  data.setData("text/plain", editorPath);
}

// The editor tab a drop carries, each half from the drag's data or else the store; null unless both are known.
export function draggedEditorTabFrom(data: DataTransfer | null): DraggingEditorTab | null {
  const held = useAppStore.getState().draggingEditorTab;
  const sourcePaneId = data?.getData(EDITOR_SOURCE_PANE_TYPE) || held?.sourcePaneId || "";
  const editorPath = data?.getData(EDITOR_TAB_PATH_TYPE) || held?.editorPath || "";
  return sourcePaneId && editorPath ? { sourcePaneId, editorPath } : null;
}

// The webview may hide a drag's types and values until the drop, so the store's drag state backs them up.
export function draggedPaneFrom(data: DataTransfer | null): string | null {
  const fromData = data?.getData(PANE_ID_TYPE) || data?.getData("text/plain") || "";
  return fromData || useAppStore.getState().draggingPaneId;
}

// The store's drag state is cleared on the next task, so a drop handler that runs after the drag's end still
// sees the dragged pane.
export function clearDraggingSoon(): void {
  setTimeout(() => useAppStore.getState().setDraggingPaneId(null), 0);
}
