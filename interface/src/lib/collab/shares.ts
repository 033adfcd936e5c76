// What the window offers to share: the focused pane on its own, or the whole split workspace. Only panes a
// guest can mirror take part: connected terminals and SFTP panes, and browser panes.

import { paneDisplayTitle, paneMetaLine } from "../workspace/paneTitle";
import { leafOrder, normalizedAfterRemoval, removingPane } from "../workspace/tree";
import type { CollabLayout, CollabPaneKind, ShareDescriptor, SharePane } from "../../types/collab";
import type { Host } from "../../types/host";
import type { PaneRuntime, WorkspaceSplitLayout } from "../../types/workspace";

export interface ShareSource {
  panes: Record<string, PaneRuntime>;
  hosts: Host[];
  focusedPaneId: string | null;
  workspaceLayout: WorkspaceSplitLayout | null;
}

const hostOf = (src: ShareSource, pane: PaneRuntime) => src.hosts.find((h) => h.id === pane.hostId);

/** The pane as a share entry, when it can be shared on its own (a terminal or SFTP pane with a session). */
export function sharePaneOf(src: ShareSource, paneId: string): SharePane | null {
  const pane = src.panes[paneId];
  if (!pane || !pane.sessionId || (pane.kind !== "terminal" && pane.kind !== "sftp")) return null;
  const host = hostOf(src, pane);
  return { paneId, sessionId: pane.sessionId, kind: pane.kind, title: paneDisplayTitle(pane, host), meta: paneMetaLine(pane, host) };
}

function layoutOf(tree: WorkspaceSplitLayout, panes: SharePane[]): CollabLayout {
  const entries: CollabLayout["panes"] = {};
  for (const p of panes) entries[p.paneId] = p.meta === undefined ? { kind: p.kind, title: p.title } : { kind: p.kind, title: p.title, meta: p.meta };
  return { tree, panes: entries };
}

export function paneShareOf(src: ShareSource): ShareDescriptor | null {
  const pane = src.focusedPaneId ? sharePaneOf(src, src.focusedPaneId) : null;
  if (!pane) return null;
  return { kind: pane.kind as Exclude<CollabPaneKind, "browser">, title: pane.title, layout: layoutOf({ type: "leaf", paneId: pane.paneId }, [pane]), panes: [pane] };
}

export function workspaceShareOf(src: ShareSource): ShareDescriptor | null {
  const leaves = leafOrder(src.workspaceLayout);
  if (leaves.length < 2) return null;
  const kept: SharePane[] = [];
  let tree: WorkspaceSplitLayout | null = src.workspaceLayout;
  for (const id of leaves) {
    const pane = src.panes[id];
    const shared = sharePaneOf(src, id);
    if (shared) kept.push(shared);
    else if (pane?.kind === "browser") kept.push({ paneId: id, sessionId: "", kind: "browser", title: paneDisplayTitle(pane, hostOf(src, pane)) });
    else tree = removingPane(tree, id);
  }
  tree = normalizedAfterRemoval(tree);
  if (!kept.length || !tree) return null;
  return { kind: "workspace", title: "Workspace", layout: layoutOf(tree, kept), panes: kept };
}
