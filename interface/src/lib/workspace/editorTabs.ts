// What each editor action does to one editor pane's fields: the open files, the active one and the in-pane
// split. Pure functions returning the fields to merge, or null when the action does not apply; the store
// actions and their tests share them.

import type { EditorSplitGroup, PaneRuntime } from "../../types/workspace";
import { editorPaneTitle } from "./paneTitle";
import type { SplitDropZone } from "./tree";

export type EditorFields = Pick<
  PaneRuntime,
  "editorPath" | "editorTabs" | "editorSecondaryPath" | "editorSplitDirection" | "editorSplitGroup" | "sessionTitle"
>;
type EditorPane = Pick<PaneRuntime, "editorPath" | "editorTabs" | "editorSecondaryPath" | "editorSplitDirection" | "editorSplitGroup">;

const noSplit = { editorSecondaryPath: null, editorSplitDirection: null, editorSplitGroup: null } as const;
const hiddenSplit = { editorSecondaryPath: null, editorSplitDirection: null } as const;

// The pane when it exists and is an editor: every editor action acts on such a pane only.
export function editorPaneOf(state: { panes: Record<string, PaneRuntime> }, paneId: string): PaneRuntime | null {
  const pane = state.panes[paneId];
  return pane && pane.kind === "editor" ? pane : null;
}

// The open files in tab order; without a list, the active file alone.
export function editorTabList(pane: EditorPane): string[] {
  if (pane.editorTabs) return pane.editorTabs;
  return pane.editorPath ? [pane.editorPath] : [];
}

export function splitDirectionOfZone(zone: SplitDropZone): "horizontal" | "vertical" {
  return zone === "left" || zone === "right" ? "horizontal" : "vertical";
}

const inPair = (group: EditorSplitGroup | null | undefined, path: string) =>
  !!group && (group.primary === path || group.secondary === path);

// Opening a file in a pane that is reused: it joins the tabs once, becomes active, and any split ends.
export function openedTab(pane: EditorPane, path: string): EditorFields {
  const tabs = editorTabList(pane);
  const editorTabs = tabs.includes(path) ? tabs : [...tabs, path];
  return { editorPath: path, editorTabs, ...noSplit, sessionTitle: editorPaneTitle(path, editorTabs) };
}

// A file of the split pair brings the split back with itself in front; any other file hides the split and
// keeps the pair for later.
export function activatedTab(pane: EditorPane, path: string): EditorFields {
  const tabs = editorTabList(pane);
  const editorTabs = tabs.includes(path) ? tabs : [...tabs, path];
  const group = pane.editorSplitGroup;
  const sessionTitle = editorPaneTitle(path, editorTabs);
  if (group && inPair(group, path)) {
    const other = group.primary === path ? group.secondary : group.primary;
    return {
      editorPath: path,
      editorTabs,
      editorSecondaryPath: other,
      editorSplitDirection: group.direction,
      editorSplitGroup: { primary: path, secondary: other, direction: group.direction },
      sessionTitle,
    };
  }
  return { editorPath: path, editorTabs, ...hiddenSplit, editorSplitGroup: group ?? null, sessionTitle };
}

// Null for the last tab or a path that is not a tab: a pane always keeps one file.
export function closedTab(pane: EditorPane, path: string): EditorFields | null {
  const tabs = editorTabList(pane);
  if (tabs.length <= 1 || !tabs.includes(path)) return null;
  const editorTabs = tabs.filter((t) => t !== path);
  let editorPath = pane.editorPath ?? null;
  if (editorPath === path) {
    const at = tabs.indexOf(path);
    editorPath = at > 0 ? tabs[at - 1] : editorTabs[0];
  }
  let split: Pick<EditorFields, "editorSecondaryPath" | "editorSplitDirection" | "editorSplitGroup"> = {
    editorSecondaryPath: pane.editorSecondaryPath ?? null,
    editorSplitDirection: pane.editorSplitDirection ?? null,
    editorSplitGroup: pane.editorSplitGroup ?? null,
  };
  if (inPair(pane.editorSplitGroup, path)) split = noSplit;
  else if (pane.editorSecondaryPath === path) split = { ...split, ...hiddenSplit };
  return { editorPath, editorTabs, ...split, sessionTitle: editorPaneTitle(editorPath, editorTabs) };
}

// The index rule of the workspace tabs: the dragged tab lands at the target's place ("before") or one after
// it, counted in the list without the dragged tab.
export function reorderedTabs(pane: EditorPane, dragged: string, target: string, position: "before" | "after"): string[] | null {
  const tabs = editorTabList(pane);
  const from = tabs.indexOf(dragged);
  const to = tabs.indexOf(target);
  if (dragged === target || from < 0 || to < 0) return null;
  const next = tabs.filter((t) => t !== dragged);
  let at = position === "before" ? to : to + 1;
  if (from < to) at -= 1;
  next.splice(at, 0, dragged);
  return next;
}

// The second view inside the pane; the active file always stays in the first (left or top) view. Null when
// the path is not a tab or the split already shows exactly this.
export function splitView(pane: EditorPane, path: string, zone: SplitDropZone): EditorFields | null {
  const tabs = editorTabList(pane);
  if (!tabs.includes(path)) return null;
  const direction = splitDirectionOfZone(zone);
  const group = pane.editorSplitGroup;
  if (group) {
    const secondary = path === pane.editorPath ? group.secondary : path;
    const primary = pane.editorPath || group.primary;
    const shownAlready =
      pane.editorSecondaryPath === secondary && pane.editorSplitDirection === direction && primary === group.primary;
    if (secondary === group.secondary && direction === group.direction && shownAlready) return null;
    return {
      editorPath: primary,
      editorTabs: tabs,
      editorSecondaryPath: secondary,
      editorSplitDirection: direction,
      editorSplitGroup: { primary, secondary, direction },
      sessionTitle: editorPaneTitle(primary, tabs),
    };
  }
  let primary = pane.editorPath || tabs[0];
  if (!primary) return null;
  // One file split against itself shows it twice; otherwise the first other tab keeps the first view.
  if (primary === path) primary = tabs.find((t) => t !== path) ?? path;
  return {
    editorPath: primary,
    editorTabs: tabs,
    editorSecondaryPath: path,
    editorSplitDirection: direction,
    editorSplitGroup: { primary, secondary: path, direction },
    sessionTitle: editorPaneTitle(primary, tabs),
  };
}
