// Queries and edits of a workspace's split tree. Trees are immutable: every edit returns a new tree.

import type { WorkspaceGroup, WorkspaceSplitLayout } from "../../types/workspace";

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
export function removeLeaf(tree: WorkspaceSplitLayout | null, paneId: string): WorkspaceSplitLayout | null {
  if (!tree) return null;
  switch (tree.type) {
    case "leaf":
      return tree.paneId === paneId ? null : tree;
    case "horizontal": {
      const left = removeLeaf(tree.left, paneId);
      const right = removeLeaf(tree.right, paneId);
      if (!left || !right) return left ?? right;
      return left === tree.left && right === tree.right ? tree : { type: "horizontal", left, right };
    }
    case "vertical": {
      const top = removeLeaf(tree.top, paneId);
      const bottom = removeLeaf(tree.bottom, paneId);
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
    const layout = removeLeaf(g.layout, paneId);
    if (layout) out.push({ ...g, layout });
  }
  return out;
}
