// One row of the tree, and the rows of a listing with its expanded subdirectories under them.

import type { DragEvent, ReactNode } from "react";
import { formatSize } from "../../lib/formatSize";
import { fileKind } from "../../lib/sftp/paths";
import type { TreeLine } from "../../lib/sftp/rows";
import { SFTP_FILE_REF_TYPE, type SelectedEntry, type SftpDraggedReference, type SftpListItem } from "../../types/sftp";
import { carriesFiles } from "./dropFiles";

export interface RowContext {
  hostId: string | null;
  currentPath: string;
  selectedPath: string | null;
  draggedPath: string | null;
  dropTargetPath: string | null;
  expanded: Record<string, boolean>;
  childLists: Record<string, SftpListItem[]>;
  loadingChildren: Record<string, boolean>;
  onOpen(entry: SelectedEntry): void;
  onToggle(path: string): void;
  onContextMenu(entry: SelectedEntry, x: number, y: number): void;
  onDragStartFile(path: string | null): void;
  onDropTarget(path: string | null): void;
  onDropFiles(e: DragEvent, targetDir: string): void;
}

const indent = (depth: number) => 14 + 18 * depth;

export const UNREADABLE_NAME_TOOLTIP = "This name is not valid UTF-8: it cannot be opened, moved or deleted here";

interface TreeRowProps {
  item: SftpListItem;
  path: string;
  depth: number;
  ctx: RowContext;
}

export function TreeRow({ item, path, depth, ctx }: TreeRowProps) {
  if (item.nameUnreadable) return <UnreadableRow item={item} path={path} depth={depth} />;
  const isDir = item.type === "d";
  const entry: SelectedEntry = { path, name: item.name, isDir };
  const open = !!ctx.expanded[path];
  const loading = !!ctx.loadingChildren[path];
  const selected = ctx.selectedPath === path || ctx.draggedPath === path;
  const dropTarget = isDir && ctx.dropTargetPath === path;
  const icon = isDir ? "codicon-folder" : `codicon-file sftp-file-icon--${fileKind(item.name)}`;

  const dragOut = (e: DragEvent) => {
    const ref: SftpDraggedReference = { kind: "sftp-file-reference", hostId: ctx.hostId, remotePath: path, name: item.name };
    e.dataTransfer.setData(SFTP_FILE_REF_TYPE, JSON.stringify(ref));
    e.dataTransfer.setData("text/plain", path);
    e.dataTransfer.effectAllowed = "copy";
    ctx.onDragStartFile(path);
  };

  return (
    <div
      className={`sftp-row${selected ? " is-selected" : ""}${dropTarget ? " is-drop-target" : ""}`}
      role="treeitem"
      aria-selected={selected}
      aria-expanded={isDir ? open : undefined}
      tabIndex={0}
      data-path={path}
      style={{ paddingLeft: indent(depth) }}
      draggable={!isDir}
      onDragStart={isDir ? undefined : dragOut}
      onDragEnd={isDir ? undefined : () => ctx.onDragStartFile(null)}
      onDragOver={
        isDir
          ? (e) => {
              if (!carriesFiles(e.dataTransfer)) return;
              e.preventDefault();
              e.stopPropagation();
              e.dataTransfer.dropEffect = "copy";
              if (ctx.dropTargetPath !== path) ctx.onDropTarget(path);
            }
          : undefined
      }
      onDragLeave={isDir ? () => ctx.onDropTarget(ctx.currentPath) : undefined}
      onDrop={
        isDir
          ? (e) => {
              if (!carriesFiles(e.dataTransfer)) return;
              e.stopPropagation();
              ctx.onDropFiles(e, path);
            }
          : undefined
      }
      onClick={() => ctx.onOpen(entry)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          ctx.onOpen(entry);
        }
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        ctx.onContextMenu(entry, e.clientX, e.clientY);
      }}
    >
      {isDir ? (
        <button
          type="button"
          className="sftp-row__chevron"
          aria-label={`${open ? "Collapse" : "Expand"} ${item.name}`}
          onClick={(e) => {
            e.stopPropagation();
            ctx.onToggle(path);
          }}
        >
          <i className={`codicon ${open ? "codicon-chevron-down" : "codicon-chevron-right"}`} aria-hidden />
        </button>
      ) : (
        <span className="sftp-row__chevron sftp-row__chevron--none" />
      )}
      <i className={`codicon ${icon} sftp-row__icon`} aria-hidden />
      <span className="sftp-row__name" title={item.name}>
        {item.name}
      </span>
      <span className="sftp-row__size">{loading ? "Loading…" : isDir ? "" : formatSize(item.size)}</span>
    </div>
  );
}

// A row whose name is not valid UTF-8: every command would name a file that does not exist, so it is shown
// dimmed and offers nothing (no opening, menu, drag or drop).
function UnreadableRow({ item, path, depth }: Omit<TreeRowProps, "ctx">) {
  const isDir = item.type === "d";
  const icon = isDir ? "codicon-folder" : `codicon-file sftp-file-icon--${fileKind(item.name)}`;
  return (
    <div
      className="sftp-row is-unreadable"
      role="treeitem"
      aria-disabled
      tabIndex={-1}
      data-path={path}
      title={UNREADABLE_NAME_TOOLTIP}
      style={{ paddingLeft: indent(depth) }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <span className="sftp-row__chevron sftp-row__chevron--none" />
      <i className={`codicon ${icon} sftp-row__icon`} aria-hidden />
      <span className="sftp-row__name">{item.name}</span>
      <span className="sftp-row__size">{isDir ? "" : formatSize(item.size)}</span>
    </div>
  );
}

// The element of one line of the tree.
export function renderSftpRow(line: TreeLine, ctx: RowContext): ReactNode {
  if (line.kind === "loading")
    return (
      <div key={`${line.path}\0loading`} className="sftp-row sftp-row--placeholder" style={{ paddingLeft: indent(line.depth) }}>
        Loading…
      </div>
    );
  return <TreeRow key={line.path} item={line.item} path={line.path} depth={line.depth} ctx={ctx} />;
}
