// xterm asks its renderer to redraw the selection at the next frame after every scroll, and its DOM renderer
// answers by drawing every row again, even with nothing selected and even while the terminal is hidden and
// its rendering paused. A flood then costs a second full redraw per frame in a visible terminal and a full
// redraw per frame in a hidden one. This drops the redraws that have no selection to show before or after;
// every other one goes through as before. A terminal without the expected internals is left as it is.

import { xtermRenderService } from "./xtermInternals";

type SelectionPoint = [number, number] | undefined;

interface SelectionRedrawTarget {
  handleSelectionChanged(start: SelectionPoint, end: SelectionPoint, columnSelectMode: boolean): void;
}

// Returns whether the guard is in place.
export function skipEmptySelectionRedraws(terminal: object): boolean {
  const service = xtermRenderService(terminal) as SelectionRedrawTarget | null;
  if (typeof service?.handleSelectionChanged !== "function") return false;
  const redraw = service.handleSelectionChanged.bind(service);
  let shown = false; // whether the renderer was last given a selection
  service.handleSelectionChanged = (start, end, columnSelectMode) => {
    const selected = start !== undefined && end !== undefined;
    if (!selected && !shown) return;
    shown = selected;
    redraw(start, end, columnSelectMode);
  };
  return true;
}
