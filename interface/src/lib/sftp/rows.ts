// The tree as the list draws it: one line per entry of the listed folder, each expanded folder's entries
// under it one level deeper, and a "Loading…" line under a folder whose first listing is still out.

import type { SftpListItem } from "../../types/sftp";
import { joinRemotePath } from "./paths";

export type TreeLine =
  | { kind: "entry"; item: SftpListItem; path: string; depth: number }
  | { kind: "loading"; path: string; depth: number };

export interface TreeShape {
  expanded: Record<string, boolean>;
  childLists: Record<string, SftpListItem[]>;
  loadingChildren: Record<string, boolean>;
}

export function treeLines(items: SftpListItem[], parent: string, shape: TreeShape, depth = 0, out: TreeLine[] = []): TreeLine[] {
  for (const item of items) {
    const path = joinRemotePath(parent, item.name);
    out.push({ kind: "entry", item, path, depth });
    if (item.type !== "d" || !shape.expanded[path]) continue;
    const children = shape.childLists[path];
    if (children) treeLines(children, path, shape, depth + 1, out);
    else if (shape.loadingChildren[path]) out.push({ kind: "loading", path, depth: depth + 1 });
  }
  return out;
}

// The lines to draw for a viewport: `top` and `height` in pixels of the rows' own box, with `spare` lines
// beyond each edge so a scroll shows drawn rows at once.
export function visibleRange(count: number, rowHeight: number, top: number, height: number, spare = 30): { first: number; last: number } {
  const first = Math.max(0, Math.floor(top / rowHeight) - spare);
  const last = Math.min(count, Math.ceil((top + Math.max(height, 0)) / rowHeight) + spare);
  return { first, last: Math.max(first, last) };
}
