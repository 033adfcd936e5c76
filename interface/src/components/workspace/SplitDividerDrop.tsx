// The divider drop target of a split: a pane of a two-pane split dropped on the divider rotates the split.

import { containsLeaf, leafCount } from "../../lib/workspace/tree";
import { useAppStore } from "../../store/useAppStore";
import { draggedPaneFrom } from "./paneDragTransfer";
import { DropTarget } from "./DropTarget";

export type DividerAxis = "vertical" | "horizontal";

function canRotateWith(paneId: string | null): boolean {
  const { workspaceLayout } = useAppStore.getState();
  return paneId !== null && leafCount(workspaceLayout) === 2 && containsLeaf(workspaceLayout, paneId);
}

export function SplitDividerDrop({ axis }: { axis: DividerAxis }) {
  const canAccept = useAppStore(
    (s) => s.draggingPaneId !== null && leafCount(s.workspaceLayout) === 2 && containsLeaf(s.workspaceLayout, s.draggingPaneId),
  );
  const classes = (over: boolean) => {
    const names = ["workspace-split__divider"];
    if (axis === "horizontal") names.push("workspace-split__divider--h");
    if (canAccept) names.push("workspace-split__divider--swap");
    if (canAccept && over) names.push("workspace-split__divider--swap-over");
    return names.join(" ");
  };
  return (
    <DropTarget
      className={classes}
      accepts={() => canRotateWith(useAppStore.getState().draggingPaneId)}
      onDrop={(event) => {
        if (!canRotateWith(draggedPaneFrom(event.dataTransfer))) return;
        const store = useAppStore.getState();
        store.toggleSplitOrientation();
        store.setDraggingPaneId(null);
      }}
      title={canAccept ? "Drop tab here to swap split orientation" : undefined}
      aria-hidden={canAccept ? undefined : true}
    />
  );
}
