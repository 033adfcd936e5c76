// The body drop target: shown over a pane's body while another pane or any editor tab is dragged; the zone
// under the pointer decides on which side the dropped pane or file lands. A tab of this very pane splits the
// editor inside it; a tab of another pane becomes a new editor pane beside this one.

import { useRef, useState } from "react";
import { splitDropZoneFromPoint, type SplitDropZone } from "../../lib/workspace/tree";
import { useAppStore } from "../../store/useAppStore";
import { draggedEditorTabFrom, draggedPaneFrom, markPaneDropHandled } from "./paneDragTransfer";
import { acceptMove, isRealLeave, useNativeDropTarget } from "./useNativeDropTarget";

export function zoneInElement(element: Element, clientX: number, clientY: number): SplitDropZone {
  const r = element.getBoundingClientRect();
  return splitDropZoneFromPoint({ x: clientX - r.left, y: clientY - r.top }, { width: r.width, height: r.height });
}

export function PaneDropOverlay({ targetPaneId }: { targetPaneId: string }) {
  const shown = useAppStore(
    (s) => (s.draggingPaneId !== null && s.draggingPaneId !== targetPaneId) || s.draggingEditorTab !== null,
  );
  if (!shown) return null;
  return <ActiveOverlay targetPaneId={targetPaneId} />;
}

function ActiveOverlay({ targetPaneId }: { targetPaneId: string }) {
  const zone = useRef<SplitDropZone | null>(null);
  const [painted, setPainted] = useState<SplitDropZone | null>(null);
  const paint = (next: SplitDropZone | null) => {
    zone.current = next;
    setPainted((prev) => (prev === next ? prev : next));
  };
  const ref = useNativeDropTarget({
    dragenter: acceptMove,
    dragover: (event, element) => {
      acceptMove(event);
      const s = useAppStore.getState();
      if (s.draggingPaneId === null && s.draggingEditorTab === null) return;
      paint(zoneInElement(element, event.clientX, event.clientY));
    },
    dragleave: (event, element) => {
      if (isRealLeave(event, element)) paint(null);
    },
    drop: (event) => {
      event.preventDefault();
      const at = zone.current;
      paint(null);
      if (!at) return;
      const tab = draggedEditorTabFrom(event.dataTransfer);
      if (tab) {
        const store = useAppStore.getState();
        if (tab.sourcePaneId === targetPaneId) store.splitEditorViewInPane(targetPaneId, tab.editorPath, at);
        else store.splitEditorTabToTargetPane(tab.sourcePaneId, tab.editorPath, targetPaneId, at);
        markPaneDropHandled();
        // The split can unmount the dragged tab, and a removed drag source never sees its drag end.
        useAppStore.getState().setDraggingEditorTab(null);
        return;
      }
      const dragged = draggedPaneFrom(event.dataTransfer);
      if (!dragged || dragged === targetPaneId) return;
      useAppStore.getState().movePaneByDrag(dragged, targetPaneId, at);
      markPaneDropHandled();
    },
  });
  return (
    <div ref={ref} className="pane-drop-overlay" data-pane-drop-id={targetPaneId}>
      {painted && <div className={`pane-drop-preview pane-drop-preview--${painted}`} />}
    </div>
  );
}
