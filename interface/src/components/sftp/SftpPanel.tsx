// The file browser of an SFTP pane: toolbar, header, the tree of the listed directory, its menus and dialogs.
// Ctrl+R (Cmd+R) inside it refreshes instead of reloading the page.

import { useCallback, useMemo, type DragEvent } from "react";
import { SftpPanelController } from "../../actions/sftp/sftpPanelController";
import { localTransportFor } from "../../services/sftp/localTransport";
import { treeLines } from "../../lib/sftp/rows";
import { useAppStore } from "../../store/useAppStore";
import type { SelectedEntry, SftpTransport } from "../../types/sftp";
import { useControllerView } from "../useControllerView";
import { filesOfDrop } from "./dropFiles";
import { SftpContextMenus } from "./SftpContextMenus";
import { CreateModal, DeleteModal, MoveModal, RenameModal } from "./SftpDialogs";
import { SftpHeader } from "./SftpHeader";
import { SftpList } from "./SftpList";
import { SftpToolbar } from "./SftpToolbar";
import { renderSftpRow, type RowContext } from "./TreeRow";
import "./sftp.css";

export interface SftpPanelProps {
  paneId: string;
  sessionId: string;
  transport?: SftpTransport;
  initialPath?: string;
}

// One controller per pane and transport, started while the panel is mounted, from the commit on (see
// useControllerView: a path typed and submitted at once on a busy machine must not be put back).
function useSftpPanelController({ paneId, sessionId, transport: given, initialPath }: SftpPanelProps) {
  const transport = useMemo(() => given ?? localTransportFor(sessionId), [given, sessionId]);
  // The start folder is read once per session; later listings move it themselves.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const controller = useMemo(() => new SftpPanelController(paneId, transport, initialPath), [paneId, transport]);
  const view = useControllerView(controller, () => {
    controller.start();
    return () => controller.dispose();
  });
  const hostId = useAppStore((s) => (transport.local ? (s.panes[paneId]?.hostId ?? null) : null));
  return { c: controller, v: view, hostId };
}

export function SftpPanel(props: SftpPanelProps) {
  const { c, v, hostId } = useSftpPanelController(props);
  const { browser } = v;

  const onDropFiles = useCallback(
    (e: DragEvent, targetDir: string) => {
      e.preventDefault();
      // The panel takes the drop: a package dropped here is uploaded, not installed as a plugin.
      e.stopPropagation();
      // Read while the event lasts; the desktop host's view gives no files of its own, so its host is asked.
      void c.dropFiles(filesOfDrop(e.dataTransfer), targetDir);
    },
    [c],
  );

  const ctx: RowContext = {
    hostId,
    currentPath: browser.currentPath,
    selectedPath: browser.selectedPath,
    draggedPath: v.draggedPath,
    dropTargetPath: v.dropTargetPath,
    expanded: browser.expanded,
    childLists: browser.childLists,
    loadingChildren: browser.loadingChildren,
    onOpen: (entry) => c.openEntry(entry),
    onToggle: (path) => void c.toggleDir(path),
    onContextMenu: (entry, x, y) => {
      c.select(entry.path);
      c.edit({ selectedEntry: entry, contextMenu: { x, y, kind: "entry", path: entry.path } });
    },
    onDragStartFile: (path) => c.edit({ draggedPath: path }),
    onDropTarget: (path) => {
      c.edit({ dropTargetPath: path, dropActive: true });
    },
    onDropFiles,
  };

  const lines = useMemo(
    () => treeLines(browser.items, browser.currentPath, browser),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [browser.items, browser.currentPath, browser.expanded, browser.childLists, browser.loadingChildren],
  );
  const entry = v.selectedEntry;
  const closeMenu = useCallback(() => c.edit({ contextMenu: null }), [c]);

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
        onBack={() => c.goUp()}
        onNavigate={(path) => void c.loadList(path)}
        onRefresh={() => void c.refresh()}
        onNewFolder={() => c.openCreate("folder")}
      />
      <SftpHeader
        pathDraft={browser.pathDraft}
        items={browser.items}
        onPathDraft={(draft) => c.setPathDraft(draft)}
        onSubmitPath={(text) => c.submitPath(text)}
      />
      <SftpList
        dropActive={v.dropActive}
        transfers={v.transfers}
        uploading={v.uploading}
        loading={browser.loading}
        error={browser.error}
        empty={browser.listed && browser.items.length === 0}
        lines={lines}
        renderLine={(line) => renderSftpRow(line, ctx)}
        onAreaMenu={(x, y) => c.edit({ contextMenu: { x, y, kind: "area" } })}
        onDragFiles={(active) => {
          c.edit({ dropActive: active, dropTargetPath: active ? (v.dropTargetPath ?? browser.currentPath) : null });
        }}
        onDropFiles={(e) => onDropFiles(e, v.dropTargetPath ?? browser.currentPath)}
      />
      <SftpContextMenus
        menu={v.contextMenu}
        entry={entry}
        onClose={closeMenu}
        onEdit={(e: SelectedEntry) => c.openEntry(e)}
        onDownload={(e: SelectedEntry) => void c.download(e)}
        onCopyPath={(path) => c.copyPath(path)}
        onMove={(e: SelectedEntry) => c.openDialog("move", e)}
        onRename={(e: SelectedEntry) => c.openDialog("rename", e)}
        onDelete={(e: SelectedEntry) => c.openDialog("delete", e)}
        onNewFolder={(base) => c.openCreate("folder", base)}
        onNewFile={(base) => c.openCreate("file", base)}
      />
      {v.dialog === "create" && (
        <CreateModal
          mode={v.createMode}
          currentPath={browser.currentPath}
          name={v.createDraft}
          basePath={v.createPathDraft}
          error={browser.error}
          onMode={(createMode) => c.edit({ createMode })}
          onName={(createDraft) => c.edit({ createDraft })}
          onBasePath={(createPathDraft) => c.edit({ createPathDraft })}
          onSubmit={() => void c.submitCreate()}
          onClose={() => c.closeDialog()}
        />
      )}
      {v.dialog === "move" && entry && (
        <MoveModal
          entry={entry}
          draft={v.moveDraft}
          error={browser.error}
          onDraft={(moveDraft) => c.edit({ moveDraft })}
          onSubmit={() => void c.submitMove()}
          onClose={() => c.closeDialog()}
        />
      )}
      {v.dialog === "rename" && entry && (
        <RenameModal
          entry={entry}
          draft={v.renameDraft}
          error={browser.error}
          onDraft={(renameDraft) => c.edit({ renameDraft })}
          onSubmit={() => void c.submitRename()}
          onClose={() => c.closeDialog()}
        />
      )}
      {v.dialog === "delete" && entry && (
        <DeleteModal entry={entry} error={browser.error} onSubmit={() => void c.submitDelete()} onClose={() => c.closeDialog()} />
      )}
    </div>
  );
}

export default SftpPanel;
