import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store/useAppStore";
import { markPaneDropHandled, setupPaneDragDataTransfer } from "./paneDragTransfer";
import { applyReleaseFallback } from "./paneReleaseFallback";

const initial = useAppStore.getState();
const s = () => useAppStore.getState();

// A document whose every point lies over `targetId`'s drop target, 100 by 100 at the origin.
function releasedOver(targetId: string): Document {
  const target = {
    getAttribute: (name: string) => (name === "data-pane-drop-id" ? targetId : null),
    getBoundingClientRect: () => ({ left: 0, top: 0, width: 100, height: 100, right: 100, bottom: 100, x: 0, y: 0 }),
  };
  const under = { closest: (selector: string) => (selector === "[data-pane-drop-id]" ? target : null) };
  return { elementFromPoint: () => under } as unknown as Document;
}

// A header drag of `dragged` onto `target`'s right side, its drop applied by the native handler or not, and
// its end coming `endAfterMs` later. The release point is read again against the new layout, where it lies in
// the target's bottom zone, as it does once the target has shrunk to make room.
function headerDrag(dragged: string, target: string, { dropApplied, endAfterMs }: { dropApplied: boolean; endAfterMs: number }) {
  setupPaneDragDataTransfer({ dataTransfer: null } as DragEvent, dragged, () => {});
  if (dropApplied) {
    s().movePaneByDrag(dragged, target, "right");
    markPaneDropHandled();
  }
  vi.advanceTimersByTime(endAfterMs);
  applyReleaseFallback(dragged, 50, 95, releasedOver(target));
}

describe("the header drag's release fallback", () => {
  beforeEach(() => {
    useAppStore.setState(initial, true);
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("stands back for a drag whose drop was applied, however late the drag's end comes, and only for that drag", () => {
    const [a, b, c] = [s().addTab()!, s().addTab()!, s().addTab()!];
    headerDrag(a, b, { dropApplied: true, endAfterMs: 5000 });
    const once = s().workspaceLayout;
    expect(once).toEqual({ type: "horizontal", left: { type: "leaf", paneId: b }, right: { type: "leaf", paneId: a } });

    // The next drag's drop never reaches the page: its end applies the move from the release point.
    headerDrag(c, b, { dropApplied: false, endAfterMs: 0 });
    expect(s().workspaceLayout).not.toEqual(once);
    expect(s().workspaceLayout).toEqual({
      type: "horizontal",
      left: { type: "vertical", top: { type: "leaf", paneId: b }, bottom: { type: "leaf", paneId: c } },
      right: { type: "leaf", paneId: a },
    });
  });
});
