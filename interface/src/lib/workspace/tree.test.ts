import { describe, expect, it } from "vitest";
import type { WorkspaceSplitLayout as T } from "../../types/workspace";
import {
  initialSplit,
  insertPaneAtRoot,
  insertPaneIntoLeafAt,
  leaf,
  movePaneInLayout,
  normalizedAfterRemoval,
  removePaneFromWorkspaceGroups,
  removingPane,
  rotatedAxisPreservingChildOrder,
  splitDropZoneFromPoint,
  swapLeafPaneIds,
} from "./tree";

const h = (left: T, right: T): T => ({ type: "horizontal", left, right });
const v = (top: T, bottom: T): T => ({ type: "vertical", top, bottom });
const [A, B, C, D, E] = ["a", "b", "c", "d", "e"].map(leaf);
const four = h(v(A, B), h(C, D));

describe("drop zone of a point", () => {
  it.each([
    [10, 10, 100, 100, "left"], // corners belong to the sides
    [90, 90, 100, 100, "right"],
    [50, 20, 100, 100, "top"],
    [50, 80, 100, 100, "bottom"],
    [35, 50, 100, 100, "left"], // middle box: nearest edge
    [65, 50, 100, 100, "right"],
    [50, 35, 100, 100, "top"],
    [50, 50, 100, 100, "left"], // exact middle: ties go left
    [30, 50, 100, 100, "left"], // band bounds belong to the middle
    [70, 50, 100, 100, "right"],
    [1, 0, 0, 0, "right"], // a zero width counts as one pixel
    [81, 40, 100, 100, "right"],
  ])("(%d, %d) in %dx%d is %s", (x, y, width, height, zone) => {
    expect(splitDropZoneFromPoint({ x, y }, { width, height })).toBe(zone);
  });
});

describe("tree edits", () => {
  it.each([
    ["left", h(B, A)],
    ["right", h(A, B)],
    ["top", v(B, A)],
    ["bottom", v(A, B)],
  ] as const)("initialSplit puts the new pane on the %s", (zone, tree) => {
    expect(initialSplit("a", "b", zone)).toEqual(tree);
  });

  it.each([
    ["into the first side that holds the target", h(A, B), "b", "c", "bottom", h(A, v(B, C))],
    ["into a nested leaf", h(v(A, B), C), "b", "d", "left", h(v(A, h(D, B)), C)],
    ["refused at four leaves", four, "a", "e", "right", null],
    ["refused without the target", h(A, B), "x", "c", "right", null],
    ["refused when the pane is already there", h(A, B), "a", "b", "right", null],
  ] as const)("insertPaneIntoLeafAt %s", (_, tree, target, pane, zone, out) => {
    expect(insertPaneIntoLeafAt(tree, target, pane, zone)).toEqual(out);
  });

  it.each([
    ["left", h(C, h(A, B))],
    ["right", h(h(A, B), C)],
    ["top", v(C, h(A, B))],
    ["bottom", v(h(A, B), C)],
  ] as const)("insertPaneAtRoot %s wraps the whole tree", (zone, out) => {
    expect(insertPaneAtRoot(h(A, B), "c", zone)).toEqual(out);
    expect(insertPaneAtRoot(four, "e", zone)).toBeNull();
    expect(insertPaneAtRoot(h(A, B), "a", zone)).toBeNull();
  });

  it("removing collapses the split that loses a side; the only leaf gives null", () => {
    expect(removingPane(four, "b")).toEqual(h(A, h(C, D)));
    expect(removingPane(h(A, B), "a")).toEqual(B);
    expect(removingPane(A, "a")).toBeNull();
    expect(removingPane(h(A, B), "x")).toEqual(h(A, B));
    expect([normalizedAfterRemoval(null), normalizedAfterRemoval(A), normalizedAfterRemoval(h(A, B))]).toEqual([null, A, h(A, B)]);
  });

  it("rotation flips the root only and keeps the children in order", () => {
    expect(rotatedAxisPreservingChildOrder(h(A, v(B, C)))).toEqual(v(A, v(B, C)));
    expect(rotatedAxisPreservingChildOrder(v(A, B))).toEqual(h(A, B));
    expect(rotatedAxisPreservingChildOrder(A)).toEqual(A);
  });

  it.each([
    ["exchanges two leaves", four, "a", "d", h(v(D, B), h(C, A))],
    ["refuses the same id", four, "a", "a", null],
    ["refuses an id without a leaf", four, "a", "x", null],
  ] as const)("swapLeafPaneIds %s", (_, tree, a, b, out) => {
    expect(swapLeafPaneIds(tree, a, b)).toEqual(out);
  });

  it.each([
    ["beside another leaf", four, "a", "d", "bottom", h(B, h(C, v(D, A)))],
    ["within a two-pane split", h(A, B), "a", "b", "right", h(B, A)],
    ["refused onto itself", four, "a", "a", "left", null],
    ["refused for a missing pane", four, "x", "a", "left", null],
  ] as const)("movePaneInLayout %s", (_, tree, dragged, target, zone, out) => {
    expect(movePaneInLayout(tree, dragged, target, zone)).toEqual(out);
  });

  it("a workspace losing its last leaf is dropped, one left with a single leaf stays", () => {
    const groups = [
      { id: "w1", title: null, layout: h(A, B) },
      { id: "w2", title: "x", layout: A },
      { id: "w3", title: null, layout: h(C, E) },
    ];
    expect(removePaneFromWorkspaceGroups(groups, "a")).toEqual([{ id: "w1", title: null, layout: B }, groups[2]]);
  });
});
