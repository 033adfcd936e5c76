// Registers a tab as a pane drag source with the drag library for as long as the element exists.

import { draggable } from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { useEffect } from "react";
import { clearDraggingSoon, PANE_DRAG_KIND, PANE_ID_TYPE } from "./paneDragTransfer";

export interface PaneDraggableInput {
  element: HTMLElement | null;
  paneId: string;
  setDraggingPaneId(paneId: string | null): void;
  dragHandle?: Element | null;
}

export function usePaneDraggable({ element, paneId, setDraggingPaneId, dragHandle }: PaneDraggableInput): void {
  useEffect(() => {
    if (!element || !paneId) return;
    return draggable({
      element,
      dragHandle: dragHandle ?? undefined,
      getInitialData: () => ({ type: PANE_DRAG_KIND, paneId }),
      getInitialDataForExternal: () => ({ "text/plain": paneId, [PANE_ID_TYPE]: paneId }),
      onDragStart: () => setDraggingPaneId(paneId),
      onDrop: () => clearDraggingSoon(),
    });
  }, [element, paneId, setDraggingPaneId, dragHandle]);
}
