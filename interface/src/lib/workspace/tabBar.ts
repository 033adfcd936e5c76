// What the tab bar shows and where a dropped tab lands, without the DOM.

import { containsLeaf, leafOrder } from "./tree";
import { HOME_PANE_ID, type WorkspaceGroup, type WorkspaceSplitLayout } from "../../types/workspace";

export type TabDropPosition = "before" | "after";
export type TabEntry = { kind: "pane"; paneId: string } | { kind: "workspace"; workspaceId: string };

// With a workspace: home, the workspaces in order, then the tabs that belong to none; else every tab.
export function tabBarEntries(tabOrder: string[], groups: WorkspaceGroup[]): TabEntry[] {
  if (groups.length === 0) return tabOrder.map((paneId) => ({ kind: "pane", paneId }));
  const inGroups = (id: string) => groups.some((g) => containsLeaf(g.layout, id));
  const entries: TabEntry[] = [];
  if (tabOrder.includes(HOME_PANE_ID)) entries.push({ kind: "pane", paneId: HOME_PANE_ID });
  for (const g of groups) entries.push({ kind: "workspace", workspaceId: g.id });
  for (const id of tabOrder) if (id !== HOME_PANE_ID && !inGroups(id)) entries.push({ kind: "pane", paneId: id });
  return entries;
}

// Left of a tab's horizontal middle is before it, the rest after.
export function tabDropPosition(pointerX: number, tabLeft: number, tabWidth: number): TabDropPosition {
  return pointerX < tabLeft + tabWidth / 2 ? "before" : "after";
}

// Whether a dragged tab may be reordered onto a pane tab.
export function canReorderOnto(tabOrder: string[], draggedPaneId: string | null, targetPaneId: string): boolean {
  return (
    draggedPaneId !== null &&
    draggedPaneId !== targetPaneId &&
    draggedPaneId !== HOME_PANE_ID &&
    targetPaneId !== HOME_PANE_ID &&
    tabOrder.includes(draggedPaneId)
  );
}

// A drop on the list's free space: the left half puts the tab first (after home), the right half last.
export function listDropTarget(
  tabOrder: string[],
  draggedPaneId: string,
  pointerX: number,
  listLeft: number,
  listWidth: number,
): { targetPaneId: string; position: TabDropPosition } | null {
  if (tabOrder.length === 0) return null;
  const left = pointerX < listLeft + listWidth / 2;
  const targetPaneId = left ? tabOrder[0] : tabOrder[tabOrder.length - 1];
  if (targetPaneId === draggedPaneId) return null;
  return { targetPaneId, position: left ? "before" : "after" };
}

// The pane a drop on a workspace tab goes beside: the workspace's focused leaf, else its first.
export function workspaceTargetPane(layout: WorkspaceSplitLayout, focusedPaneId: string | null): string | null {
  if (focusedPaneId && containsLeaf(layout, focusedPaneId)) return focusedPaneId;
  return leafOrder(layout)[0] ?? null;
}
