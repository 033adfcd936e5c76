// Queries and edits of a workspace's split tree. Trees are immutable: every edit returns a new tree.

import { MAX_WORKSPACE_PANES, type WorkspaceGroup, type WorkspaceSplitLayout } from "../../types/workspace";

export type SplitDropZone = "left" | "right" | "top" | "bottom";

export function leafCount(tree: WorkspaceSplitLayout | null): number {
  return leafOrder(tree).length;
}

export function containsLeaf(tree: WorkspaceSplitLayout | null, paneId: string): boolean {
  return leafOrder(tree).includes(paneId);
}

// Leaves depth-first, left before right and top before bottom.
export function leafOrder(tree: WorkspaceSplitLayout | null): string[] {
  if (!tree) return [];
  switch (tree.type) {
    case "leaf":
      return [tree.paneId];
    case "horizontal":
      return [...leafOrder(tree.left), ...leafOrder(tree.right)];
    case "vertical":
      return [...leafOrder(tree.top), ...leafOrder(tree.bottom)];
  }
}

// The tree without the pane's leaf, a split left with one side collapsing into that side; null when nothing
// remains.
export function removingPane(tree: WorkspaceSplitLayout | null, paneId: string): WorkspaceSplitLayout | null {
  if (!tree) return null;
  switch (tree.type) {
    case "leaf":
      return tree.paneId === paneId ? null : tree;
    case "horizontal": {
      const left = removingPane(tree.left, paneId);
      const right = removingPane(tree.right, paneId);
      if (!left || !right) return left ?? right;
      return left === tree.left && right === tree.right ? tree : { type: "horizontal", left, right };
    }
    case "vertical": {
      const top = removingPane(tree.top, paneId);
      const bottom = removingPane(tree.bottom, paneId);
      if (!top || !bottom) return top ?? bottom;
      return top === tree.top && bottom === tree.bottom ? tree : { type: "vertical", top, bottom };
    }
  }
}

export function leaf(paneId: string): WorkspaceSplitLayout {
  return { type: "leaf", paneId };
}

export function findWorkspaceGroupForPane(groups: WorkspaceGroup[], paneId: string): WorkspaceGroup | null {
  return groups.find((g) => containsLeaf(g.layout, paneId)) ?? null;
}

export function syncActiveWorkspaceGroup(
  groups: WorkspaceGroup[],
  activeId: string | null,
  layout: WorkspaceSplitLayout | null,
  title: string | null,
): WorkspaceGroup[] {
  if (activeId === null || layout === null) return groups;
  if (!groups.some((g) => g.id === activeId)) return [...groups, { id: activeId, title, layout }];
  return groups.map((g) => (g.id === activeId ? { ...g, layout, title } : g));
}

// Each workspace holding the pane loses its leaf; one left without leaves is dropped.
export function removePaneFromWorkspaceGroups(groups: WorkspaceGroup[], paneId: string): WorkspaceGroup[] {
  const out: WorkspaceGroup[] = [];
  for (const g of groups) {
    if (!containsLeaf(g.layout, paneId)) {
      out.push(g);
      continue;
    }
    const layout = removingPane(g.layout, paneId);
    if (layout) out.push({ ...g, layout });
  }
  return out;
}

// One leaf becomes that leaf, no leaf becomes null; anything else is returned as it is.
export function normalizedAfterRemoval(tree: WorkspaceSplitLayout | null): WorkspaceSplitLayout | null {
  if (!tree) return null;
  const leaves = leafOrder(tree);
  if (leaves.length === 0) return null;
  return leaves.length === 1 ? leaf(leaves[0]) : tree;
}

// `placed` on the zone side of `target`: left/top put it first, right/bottom second.
export function besideOnZone(
  target: WorkspaceSplitLayout,
  placed: WorkspaceSplitLayout,
  zone: SplitDropZone,
): WorkspaceSplitLayout {
  switch (zone) {
    case "left":
      return { type: "horizontal", left: placed, right: target };
    case "right":
      return { type: "horizontal", left: target, right: placed };
    case "top":
      return { type: "vertical", top: placed, bottom: target };
    case "bottom":
      return { type: "vertical", top: target, bottom: placed };
  }
}

export function initialSplit(targetPaneId: string, newPaneId: string, zone: SplitDropZone): WorkspaceSplitLayout {
  return besideOnZone(leaf(targetPaneId), leaf(newPaneId), zone);
}

// The target's leaf replaced by `replacement`; the search goes into the first side when it holds the target.
export function replaceLeaf(
  tree: WorkspaceSplitLayout,
  targetPaneId: string,
  replacement: WorkspaceSplitLayout,
): WorkspaceSplitLayout {
  switch (tree.type) {
    case "leaf":
      return tree.paneId === targetPaneId ? replacement : tree;
    case "horizontal":
      return containsLeaf(tree.left, targetPaneId)
        ? { ...tree, left: replaceLeaf(tree.left, targetPaneId, replacement) }
        : { ...tree, right: replaceLeaf(tree.right, targetPaneId, replacement) };
    case "vertical":
      return containsLeaf(tree.top, targetPaneId)
        ? { ...tree, top: replaceLeaf(tree.top, targetPaneId, replacement) }
        : { ...tree, bottom: replaceLeaf(tree.bottom, targetPaneId, replacement) };
  }
}

export function insertPaneIntoLeafAt(
  tree: WorkspaceSplitLayout,
  targetPaneId: string,
  existingPaneId: string,
  zone: SplitDropZone,
): WorkspaceSplitLayout | null {
  const leaves = leafOrder(tree);
  if (leaves.length >= MAX_WORKSPACE_PANES || !leaves.includes(targetPaneId) || leaves.includes(existingPaneId)) {
    return null;
  }
  return replaceLeaf(tree, targetPaneId, initialSplit(targetPaneId, existingPaneId, zone));
}

export function insertPaneAtRoot(
  tree: WorkspaceSplitLayout,
  existingPaneId: string,
  zone: SplitDropZone,
): WorkspaceSplitLayout | null {
  const leaves = leafOrder(tree);
  if (leaves.length >= MAX_WORKSPACE_PANES || leaves.includes(existingPaneId)) return null;
  return besideOnZone(tree, leaf(existingPaneId), zone);
}

// Flips the root between side by side and stacked, first child staying first; inner splits are untouched.
export function rotatedAxisPreservingChildOrder(tree: WorkspaceSplitLayout): WorkspaceSplitLayout {
  switch (tree.type) {
    case "leaf":
      return tree;
    case "horizontal":
      return { type: "vertical", top: tree.left, bottom: tree.right };
    case "vertical":
      return { type: "horizontal", left: tree.top, right: tree.bottom };
  }
}

function mapLeaves(tree: WorkspaceSplitLayout, fn: (paneId: string) => string): WorkspaceSplitLayout {
  switch (tree.type) {
    case "leaf":
      return leaf(fn(tree.paneId));
    case "horizontal":
      return { type: "horizontal", left: mapLeaves(tree.left, fn), right: mapLeaves(tree.right, fn) };
    case "vertical":
      return { type: "vertical", top: mapLeaves(tree.top, fn), bottom: mapLeaves(tree.bottom, fn) };
  }
}

export function swapLeafPaneIds(tree: WorkspaceSplitLayout, idA: string, idB: string): WorkspaceSplitLayout | null {
  if (idA === idB || !containsLeaf(tree, idA) || !containsLeaf(tree, idB)) return null;
  return mapLeaves(tree, (id) => (id === idA ? idB : id === idB ? idA : id));
}

export function movePaneInLayout(
  tree: WorkspaceSplitLayout,
  draggedPaneId: string,
  targetPaneId: string,
  zone: SplitDropZone,
): WorkspaceSplitLayout | null {
  if (draggedPaneId === targetPaneId || !containsLeaf(tree, draggedPaneId) || !containsLeaf(tree, targetPaneId)) {
    return null;
  }
  const rest = normalizedAfterRemoval(removingPane(tree, draggedPaneId));
  if (!rest || !containsLeaf(rest, targetPaneId)) return null;
  return replaceLeaf(rest, targetPaneId, initialSplit(targetPaneId, draggedPaneId, zone));
}

// Bands of the pane's width or height next to each edge.
const NEAR_EDGE = 0.3;
const FAR_EDGE = 0.7;

// The side of a pane a point falls on; the left and right bands win the corners, the middle goes to the
// nearest edge with ties in the order left, right, top, bottom.
export function splitDropZoneFromPoint(
  point: { x: number; y: number },
  size: { width: number; height: number },
): SplitDropZone {
  const rx = point.x / Math.max(size.width, 1);
  const ry = point.y / Math.max(size.height, 1);
  if (rx < NEAR_EDGE) return "left";
  if (rx > FAR_EDGE) return "right";
  if (ry < NEAR_EDGE) return "top";
  if (ry > FAR_EDGE) return "bottom";
  const distances: [SplitDropZone, number][] = [
    ["left", rx],
    ["right", 1 - rx],
    ["top", ry],
    ["bottom", 1 - ry],
  ];
  let best = distances[0];
  for (const d of distances) if (d[1] < best[1]) best = d;
  return best[0];
}
