// The header drop target: over a pane of the layout on screen it swaps two leaves of the split, or brings a
// pane from outside the split in on the target's right; an editor tab of another pane opens in a new editor
// pane on the target's right.

import { containsLeaf } from "../../lib/workspace/tree";
import { useAppStore } from "../../store/useAppStore";
import { draggedEditorTabFrom, draggedPaneFrom } from "./paneDragTransfer";
import { DropTarget } from "./DropTarget";

export function PaneHeaderDropOverlay({ targetPaneId }: { targetPaneId: string }) {
  const shown = useAppStore(
    (s) =>
      (s.draggingPaneId !== null || s.draggingEditorTab !== null) &&
      s.draggingPaneId !== targetPaneId &&
      s.draggingEditorTab?.sourcePaneId !== targetPaneId &&
      containsLeaf(s.workspaceLayout, targetPaneId),
  );
  if (!shown) return null;
  return <ActiveHeaderDrop targetPaneId={targetPaneId} />;
}

// Drops an editor tab or a pane on the target's header.
function dropOnHeader(event: DragEvent, targetPaneId: string): void {
  const store = useAppStore.getState();
  const tab = draggedEditorTabFrom(event.dataTransfer);
  if (tab) {
    if (containsLeaf(store.workspaceLayout, targetPaneId)) {
      store.splitEditorTabToTargetPane(tab.sourcePaneId, tab.editorPath, targetPaneId, "right");
    }
    useAppStore.getState().setDraggingEditorTab(null);
    return;
  }
  const dragged = draggedPaneFrom(event.dataTransfer);
  if (!dragged || dragged === targetPaneId) return;
  if (containsLeaf(store.workspaceLayout, dragged) && containsLeaf(store.workspaceLayout, targetPaneId)) {
    store.swapPanesInWorkspace(dragged, targetPaneId);
  } else if (containsLeaf(store.workspaceLayout, targetPaneId)) {
    store.movePaneByDrag(dragged, targetPaneId, "right");
  }
}

function ActiveHeaderDrop({ targetPaneId }: { targetPaneId: string }) {
  return (
    <DropTarget
      isolated
      className={(over) => `pane-chrome__header-drop${over ? " pane-chrome__header-drop--over" : ""}`}
      onDrop={(event) => dropOnHeader(event, targetPaneId)}
      onContextMenu={(e) => e.preventDefault()}
    />
  );
}
