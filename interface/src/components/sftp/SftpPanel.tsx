// The file browser of an SFTP pane: toolbar, header, the tree of the listed directory, its menus and dialogs.
// Ctrl+R (Cmd+R) inside it refreshes instead of reloading the page.

import { useCallback, useMemo, type DragEvent } from "react";
import { droppedPath, uniqueDroppedFiles } from "../../lib/sftp/drops";
import { treeLines } from "../../lib/sftp/rows";
import { droppedLocalPaths } from "../../services/desktopDrop";
import type { SelectedEntry, SftpTransport } from "../../types/sftp";
import { filesOfDrop } from "./dropFiles";
import { SftpContextMenus } from "./SftpContextMenus";
import { CreateModal, DeleteModal, MoveModal, RenameModal } from "./SftpDialogs";
import { SftpHeader } from "./SftpHeader";
import { SftpList } from "./SftpList";
import { SftpToolbar } from "./SftpToolbar";
import { renderSftpRow, type RowContext } from "./TreeRow";
import { useSftpPanelController } from "./useSftpPanelController";
import "./sftp.css";

export interface SftpPanelProps {
  paneId: string;
  sessionId: string;
  transport?: SftpTransport;
  initialPath?: string;
}

export function SftpPanel(props: SftpPanelProps) {
  const c = useSftpPanelController(props);
  const { browser } = c;

  const onDropFiles = useCallback(
    (e: DragEvent, targetDir: string) => {
      e.preventDefault();
      // The panel takes the drop: a package dropped here is uploaded, not installed as a plugin.
      e.stopPropagation();
      // Read while the event lasts; the desktop host's view gives no files of its own, so its host is asked.
      const offered = filesOfDrop(e.dataTransfer);
      c.setDropActive(false);
      c.setDropTargetPath(null);
      void (async () => {
        const files = offered.length ? offered : (await droppedLocalPaths()).map(droppedPath);
        await c.upload(uniqueDroppedFiles(files), targetDir);
      })();
    },
    [c],
  );

  const ctx: RowContext = {
    hostId: c.hostId,
    currentPath: browser.currentPath,
    selectedPath: browser.selectedPath,
    draggedPath: c.draggedPath,
    dropTargetPath: c.dropTargetPath,
    expanded: browser.expanded,
    childLists: browser.childLists,
    loadingChildren: browser.loadingChildren,
    onOpen: c.openEntry,
    onToggle: (path) => void c.toggleDir(path),
    onContextMenu: (entry, x, y) => {
      c.select(entry.path);
      c.setSelectedEntry(entry);
      c.setContextMenu({ x, y, kind: "entry", path: entry.path });
    },
    onDragStartFile: c.setDraggedPath,
    onDropTarget: (path) => {
      c.setDropTargetPath(path);
      c.setDropActive(true);
    },
    onDropFiles,
  };

  const lines = useMemo(
    () => treeLines(browser.items, browser.currentPath, browser),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [browser.items, browser.currentPath, browser.expanded, browser.childLists, browser.loadingChildren],
  );
  const entry = c.selectedEntry;
  const closeMenu = useCallback(() => c.setContextMenu(null), [c]);

  return (
    <div
      className="sftp-panel"
      onKeyDown={(e) => {
        if ((e.ctrlKey || e.metaKey) && e.key === "r") {
          e.preventDefault();
          e.stopPropagation();
          void c.refresh();
        }
      }}
    >
      <SftpToolbar
        currentPath={browser.currentPath}
        onBack={c.goUp}
        onNavigate={(path) => void c.loadList(path)}
        onRefresh={() => void c.refresh()}
        onNewFolder={() => c.openCreate("folder")}
      />
      <SftpHeader
        pathDraft={browser.pathDraft}
        items={browser.items}
        onPathDraft={c.setPathDraft}
        onSubmitPath={c.submitPath}
      />
      <SftpList
        dropActive={c.dropActive}
        transfers={c.transfers}
        uploading={c.uploading}
        loading={browser.loading}
        error={browser.error}
        empty={browser.listed && browser.items.length === 0}
        lines={lines}
        renderLine={(line) => renderSftpRow(line, ctx)}
        onAreaMenu={(x, y) => c.setContextMenu({ x, y, kind: "area" })}
        onDragFiles={(active) => {
          c.setDropActive(active);
          c.setDropTargetPath(active ? (c.dropTargetPath ?? browser.currentPath) : null);
        }}
        onDropFiles={(e) => onDropFiles(e, c.dropTargetPath ?? browser.currentPath)}
      />
      <SftpContextMenus
        menu={c.contextMenu}
        entry={entry}
        onClose={closeMenu}
        onEdit={(e: SelectedEntry) => c.openEntry(e)}
        onDownload={(e: SelectedEntry) => void c.download(e)}
        onCopyPath={c.copyPath}
        onMove={(e: SelectedEntry) => c.openDialog("move", e)}
        onRename={(e: SelectedEntry) => c.openDialog("rename", e)}
        onDelete={(e: SelectedEntry) => c.openDialog("delete", e)}
        onNewFolder={(base) => c.openCreate("folder", base)}
        onNewFile={(base) => c.openCreate("file", base)}
      />
      {c.dialog === "create" && (
        <CreateModal
          mode={c.createMode}
          currentPath={browser.currentPath}
          name={c.createDraft}
          basePath={c.createPathDraft}
          error={browser.error}
          onMode={c.setCreateMode}
          onName={c.setCreateDraft}
          onBasePath={c.setCreatePathDraft}
          onSubmit={() => void c.submitCreate()}
          onClose={c.closeDialog}
        />
      )}
      {c.dialog === "move" && entry && (
        <MoveModal
          entry={entry}
          draft={c.moveDraft}
          error={browser.error}
          onDraft={c.setMoveDraft}
          onSubmit={() => void c.submitMove()}
          onClose={c.closeDialog}
        />
      )}
      {c.dialog === "rename" && entry && (
        <RenameModal
          entry={entry}
          draft={c.renameDraft}
          error={browser.error}
          onDraft={c.setRenameDraft}
          onSubmit={() => void c.submitRename()}
          onClose={c.closeDialog}
        />
      )}
      {c.dialog === "delete" && entry && (
        <DeleteModal entry={entry} error={browser.error} onSubmit={() => void c.submitDelete()} onClose={c.closeDialog} />
      )}
    </div>
  );
}

export default SftpPanel;
