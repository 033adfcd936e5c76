// The data every pane drag carries, how a drop reads it back, and the mark that tells the header's release
// fallback that a native drop handler already applied the drop.

import { useAppStore } from "../../store/useAppStore";

export const PANE_ID_TYPE = "application/x-tesmoro-pane-id";
export const PANE_DRAG_KIND = "tesmoro-pane";

// How long after a native drop the release fallback stands back (ms).
const DROP_HANDLED_WINDOW_MS = 200;
const TRANSPARENT_GIF = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

let dropHandledAt = 0;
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
  dropHandledAt = Date.now();
}

export function paneDropHandledRecently(): boolean {
  return Date.now() - dropHandledAt < DROP_HANDLED_WINDOW_MS;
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
