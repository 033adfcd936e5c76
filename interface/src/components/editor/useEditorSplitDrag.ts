// Dropping one of the pane's own tabs onto its editor body shows that file in a second view on the side the
// pointer chose.

import { useState, type DragEvent, type RefObject } from "react";
import { splitDropZoneFromPoint, type SplitDropZone } from "../../lib/workspace/tree";
import { useAppStore } from "../../store/useAppStore";

export const EDITOR_TAB_PATH_TYPE = "application/x-tesmoro-editor-tab-path";
export const editorPaneMarkerType = (paneId: string) => `application/x-tesmoro-editor-pane-${paneId}`.toLowerCase();

export function useEditorSplitDrag(paneId: string, bodyRef: RefObject<HTMLElement | null>) {
  const [zone, setZone] = useState<SplitDropZone | null>(null);
  const dragging = useAppStore((s) => s.draggingEditorTab !== null);

  const fromThisPane = (e: DragEvent) => Array.from(e.dataTransfer.types).includes(editorPaneMarkerType(paneId));

  const zoneAt = (e: DragEvent): SplitDropZone | null => {
    const body = bodyRef.current;
    if (!body) return null;
    const rect = body.getBoundingClientRect();
    return splitDropZoneFromPoint(
      { x: e.clientX - rect.left, y: e.clientY - rect.top },
      { width: Math.max(1, rect.width), height: Math.max(1, rect.height) },
    );
  };

  const onDragOver = (e: DragEvent) => {
    if (!fromThisPane(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    const next = zoneAt(e);
    if (next !== zone) setZone(next);
  };

  const onDragLeave = (e: DragEvent) => {
    const rect = bodyRef.current?.getBoundingClientRect();
    if (!rect) return;
    const inside = e.clientX > rect.left && e.clientX < rect.right && e.clientY > rect.top && e.clientY < rect.bottom;
    if (!inside) setZone(null);
  };

  const onDrop = (e: DragEvent) => {
    if (!fromThisPane(e)) return;
    e.preventDefault();
    e.stopPropagation();
    const store = useAppStore.getState();
    const path = e.dataTransfer.getData(EDITOR_TAB_PATH_TYPE) || store.draggingEditorTab?.editorPath;
    const at = zoneAt(e);
    if (path && at) store.splitEditorViewInPane(paneId, path, at);
    store.setDraggingEditorTab(null);
    setZone(null);
  };

  return { zone: dragging ? zone : null, dragging, handlers: { onDragOver, onDragLeave, onDrop } };
}
