// The divider drop target of a split: a pane of a two-pane split dropped on the divider rotates the split.

import { useState } from "react";
import { containsLeaf, leafCount } from "../../lib/workspace/tree";
import { useAppStore } from "../../store/useAppStore";
import { draggedPaneFrom } from "./paneDragTransfer";
import { acceptMove, isRealLeave, useNativeDropTarget } from "./useNativeDropTarget";

export type DividerAxis = "vertical" | "horizontal";

function canRotateWith(paneId: string | null): boolean {
  const { workspaceLayout } = useAppStore.getState();
  return paneId !== null && leafCount(workspaceLayout) === 2 && containsLeaf(workspaceLayout, paneId);
}

export function SplitDividerDrop({ axis }: { axis: DividerAxis }) {
  const canAccept = useAppStore(
    (s) => s.draggingPaneId !== null && leafCount(s.workspaceLayout) === 2 && containsLeaf(s.workspaceLayout, s.draggingPaneId),
  );
  const [over, setOver] = useState(false);
  const hover = (event: DragEvent) => {
    if (!canRotateWith(useAppStore.getState().draggingPaneId)) return;
    acceptMove(event);
    setOver(true);
  };
  const ref = useNativeDropTarget({
    dragenter: hover,
    dragover: hover,
    dragleave: (event, element) => {
      if (isRealLeave(event, element)) setOver(false);
    },
    drop: (event) => {
      event.preventDefault();
      setOver(false);
      if (!canRotateWith(draggedPaneFrom(event.dataTransfer))) return;
      const store = useAppStore.getState();
      store.toggleSplitOrientation();
      store.setDraggingPaneId(null);
    },
  });
  const classes = ["workspace-split__divider"];
  if (axis === "horizontal") classes.push("workspace-split__divider--h");
  if (canAccept) classes.push("workspace-split__divider--swap");
  if (canAccept && over) classes.push("workspace-split__divider--swap-over");
  return (
    <div
      ref={ref}
      className={classes.join(" ")}
      title={canAccept ? "Drop tab here to swap split orientation" : undefined}
      aria-hidden={canAccept ? undefined : true}
    />
  );
}
