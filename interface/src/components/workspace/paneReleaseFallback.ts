// A header drag's drop resolved from the release point, for the places where the webview does not deliver
// the native drop: the tab bar (a window drag region) and a terminal's canvas.

import { useAppStore } from "../../store/useAppStore";
import { zoneInElement } from "./PaneDropOverlay";
import { clearDraggingSoon, takePaneDropHandled } from "./paneDragTransfer";

export const DETACH_ZONE_CLASS = "workspace-tabs__detach-drop";

export function applyReleaseFallback(draggedPaneId: string, clientX: number, clientY: number, doc: Document = document) {
  try {
    if (takePaneDropHandled()) return;
    const under = doc.elementFromPoint(clientX, clientY);
    if (!under) return;
    const store = useAppStore.getState();
    if (under.closest(`.${DETACH_ZONE_CLASS}`)) {
      store.detachPaneFromWorkspace(draggedPaneId);
      return;
    }
    const target = under.closest("[data-pane-drop-id]");
    const targetId = target?.getAttribute("data-pane-drop-id");
    if (!target || !targetId || targetId === draggedPaneId) return;
    store.movePaneByDrag(draggedPaneId, targetId, zoneInElement(target, clientX, clientY));
  } finally {
    clearDraggingSoon();
  }
}
