// What a shared layout shows, and the one-leaf layout of a single shared pane.

import type { CollabKind, CollabLayout, CollabPaneKind, SharePane } from "../../types/collab";

/** A single leaf shares its pane's kind (the fallback when it has no entry), a split the workspace. */
export function sharedKindFromLayout(layout: CollabLayout | null, fallback: CollabKind): CollabKind | CollabPaneKind {
  if (!layout) return fallback;
  if (layout.tree.type !== "leaf") return "workspace";
  return layout.panes[layout.tree.paneId]?.kind ?? fallback;
}

export function singlePaneLayout(pane: SharePane): CollabLayout {
  const entry = pane.meta === undefined ? { kind: pane.kind, title: pane.title } : { kind: pane.kind, title: pane.title, meta: pane.meta };
  return { tree: { type: "leaf", paneId: pane.paneId }, panes: { [pane.paneId]: entry } };
}

/** Tells one retarget from another: the shell asks on every pane change. */
export function retargetKey(pane: SharePane): string {
  return [pane.paneId, pane.kind, pane.sessionId, pane.title].join(":");
}
