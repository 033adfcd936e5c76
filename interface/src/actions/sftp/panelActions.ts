// What the file panel asks of the rest of the interface: the plugin event of a listing, the collaboration
// view of a shared pane, the clipboard and the editor.

import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import type { SftpListItem } from "../../types/sftp";
import { broadcastSftpForPane } from "../../services/collab/sftpBroadcast";
import { pluginEvents } from "../../lib/plugins/eventBus";

export const DIRECTORY_LISTED_EVENT = "sftp:directory_listed";

export function emitDirectoryListed(files: SftpListItem[], hostId: string | null, sessionId: string, path: string): void {
  pluginEvents.emit(DIRECTORY_LISTED_EVENT, { files, hostId, sessionId, path });
}

export function broadcastListing(paneId: string, path: string, files: SftpListItem[]): void {
  broadcastSftpForPane(paneId, { path, files: files.map(({ name, type, size, nameUnreadable }) => (nameUnreadable ? { name, type, size, nameUnreadable } : { name, type, size })) });
}

export async function copyText(text: string): Promise<void> {
  await gateway().clipboard.writeText(text);
}

// Opens the file in an editor pane of the pane's host: one that is open already, else a new one. At the tab
// limit nothing opens.
export function openInEditor(hostId: string, editorPath: string): void {
  useAppStore.getState().openEditorTab({ hostId, editorPath });
}

// The pane's browsed folder, kept as its start folder for the next mount; a pane not in the store (a guest's
// stream) is left alone.
export function rememberPanePath(paneId: string, path: string): void {
  const { panes, setPane } = useAppStore.getState();
  const pane = panes[paneId];
  if (!pane) return;
  if ((pane.workspacePath?.trim() || "/") !== path) setPane(paneId, { workspacePath: path });
}

export function paneStartPath(paneId: string, initialPath?: string): string {
  const given = initialPath?.trim();
  if (given) return given;
  return useAppStore.getState().panes[paneId]?.workspacePath?.trim() || "/";
}
