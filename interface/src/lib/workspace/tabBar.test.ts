import { describe, expect, it } from "vitest";
import { HOME_PANE_ID as HOME } from "../../types/workspace";
import { canReorderOnto, listDropTarget, tabBarEntries, tabDropPosition, workspaceTargetPane } from "./tabBar";
import { leaf } from "./tree";

describe("tab bar", () => {
  it("follows the tab order without workspaces; with one, shows home, the workspace, then the other tabs", () => {
    const order = [HOME, "a", "b", "c", "d"];
    expect(tabBarEntries(order, [])).toEqual(order.map((paneId) => ({ kind: "pane", paneId })));
    const groups = [{ id: "w", title: null, layout: { type: "horizontal" as const, left: leaf("b"), right: leaf("c") } }];
    expect(tabBarEntries(order, groups)).toEqual([
      { kind: "pane", paneId: HOME },
      { kind: "workspace", workspaceId: "w" },
      { kind: "pane", paneId: "a" },
      { kind: "pane", paneId: "d" },
    ]);
  });

  it.each([
    [100, "before"],
    [149, "before"],
    [150, "after"],
    [199, "after"],
  ] as const)("a pointer at x=%d over a tab from 100 to 200 drops %s it", (x, position) => {
    expect(tabDropPosition(x, 100, 100)).toBe(position);
  });

  it.each([
    ["a", "b", true],
    ["a", "a", false], // onto itself
    [HOME, "a", false], // home never moves
    ["a", HOME, false], // nothing lands on home
    ["stranger", "a", false], // not a tab
    [null, "a", false],
  ] as const)("reordering %s onto %s: %s", (dragged, target, ok) => {
    expect(canReorderOnto([HOME, "a", "b"], dragged, target)).toBe(ok);
  });

  it("a drop on free space goes first (after home) from the left half and last from the right half", () => {
    const order = [HOME, "a", "b"];
    expect(listDropTarget(order, "b", 10, 0, 400)).toEqual({ targetPaneId: HOME, position: "before" });
    expect(listDropTarget(order, "a", 390, 0, 400)).toEqual({ targetPaneId: "b", position: "after" });
    expect(listDropTarget(order, "b", 390, 0, 400)).toBeNull();
  });

  it("a workspace tab's drop target is its focused leaf, else its first", () => {
    const layout = { type: "vertical" as const, top: leaf("a"), bottom: leaf("b") };
    expect([workspaceTargetPane(layout, "b"), workspaceTargetPane(layout, "z"), workspaceTargetPane(layout, null)]).toEqual(["b", "a", "a"]);
  });
});
