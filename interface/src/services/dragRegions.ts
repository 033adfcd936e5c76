// Window dragging for the frameless window: a primary-button press on a drag region's free surface moves the
// window, a double-click there maximizes or restores it. Controls inside a region never drag.

export const DRAG_REGION_SELECTORS = ".workspace-tabs, .sidebar-header, .auth-gate__drag";

export const NO_DRAG_SELECTORS = [
  ".window-controls",
  ".window-control",
  ".workspace-tabs__controls-shield",
  "button",
  "a",
  "input",
  "textarea",
  "select",
  '[role="button"]',
  '[role="tab"]',
  '[contenteditable="true"]',
].join(", ");

export interface DragActions {
  startDragging(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
}

export function shouldDrag(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).closest !== "function") return false;
  const element = target as Element;
  const region = element.closest(DRAG_REGION_SELECTORS);
  if (!region) return false;
  const control = element.closest(NO_DRAG_SELECTORS);
  return !control || !region.contains(control);
}

// Installs the two document listeners; the returned function removes them.
export function installDragRegions(doc: Document, actions: DragActions): () => void {
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !shouldDrag(event.target)) return;
    event.preventDefault();
    void actions.startDragging().catch(() => {});
  };
  const onDoubleClick = (event: MouseEvent) => {
    if (!shouldDrag(event.target)) return;
    void actions.toggleMaximize().catch(() => {});
  };
  doc.addEventListener("mousedown", onMouseDown);
  doc.addEventListener("dblclick", onDoubleClick);
  return () => {
    doc.removeEventListener("mousedown", onMouseDown);
    doc.removeEventListener("dblclick", onDoubleClick);
  };
}
