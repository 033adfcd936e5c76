// Opening saved workspaces for the frame: the list the home screen and the picker show, the home screen's
// load (which offers to replace everything at the tab limit) and the picker's opening (which does not).

import { useCallback, useEffect, useState } from "react";
import {
  deserializeWorkspaceSnapshot,
  readSavedWorkspaces,
  SAVED_WORKSPACES_CHANGED_EVENT,
  touchSavedWorkspace,
  type SavedWorkspaceItem,
} from "../../lib/workspace/savedWorkspaces";
import { disconnectPaneSession } from "../../actions/hosts/connectPane";
import { useAppStore } from "../../store/useAppStore";
import { pushToast, requestConfirm } from "../../store/useUiFeedback";
import { MAX_TABS } from "../../types/workspace";

// The reader's refusal of a stored workspace, or null when it can be opened.
export function unreadableReason(item: SavedWorkspaceItem): string | null {
  try {
    deserializeWorkspaceSnapshot(item.snapshot);
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

export function replaceBody(activeSessions: number): string {
  if (activeSessions === 0) return `Maximum sessions reached (${MAX_TABS}). The current layout will be replaced.`;
  const s = activeSessions === 1 ? "" : "s";
  return `Maximum sessions reached (${MAX_TABS}). ${activeSessions} active session${s} will be closed.`;
}

export function useWorkspaceActions(setNewTabPickerOpen?: (open: boolean) => void) {
  const [savedWorkspaces, setSavedWorkspaces] = useState<SavedWorkspaceItem[]>(() => readSavedWorkspaces());
  useEffect(() => {
    const reread = () => setSavedWorkspaces(readSavedWorkspaces());
    window.addEventListener(SAVED_WORKSPACES_CHANGED_EVENT, reread);
    return () => window.removeEventListener(SAVED_WORKSPACES_CHANGED_EVENT, reread);
  }, []);

  const loadSavedWorkspace = useCallback(async (item: SavedWorkspaceItem) => {
    const name = item.name.trim();
    if (useAppStore.getState().appendWorkspaceFromSnapshot(item.snapshot, name || null)) {
      touchSavedWorkspace(item.id);
      pushToast(`Loaded "${name}".`, { tone: "success" });
      return;
    }
    // A workspace the reader refuses would fail after the replacement too: say why and replace nothing.
    const reason = unreadableReason(item);
    if (reason) {
      pushToast(`Cannot open "${name}": ${reason}.`, { tone: "error" });
      return;
    }
    const sessions = Object.values(useAppStore.getState().panes).filter((p) => p.sessionId).length;
    const confirmed = await requestConfirm({
      title: "Replace current layout?",
      body: replaceBody(sessions),
      confirmLabel: "Replace",
      cancelLabel: "Cancel",
      destructive: true,
    });
    if (!confirmed) return;
    const { panes, setPane } = useAppStore.getState();
    await Promise.all(
      Object.entries(panes)
        .filter(([, pane]) => pane.sessionId)
        .map(([id, pane]) => disconnectPaneSession(id, pane, setPane).catch(() => {})),
    );
    try {
      useAppStore.getState().restoreWorkspaceFromSnapshot(item.snapshot);
    } catch (error) {
      pushToast(`Cannot open "${name}": ${error instanceof Error ? error.message : String(error)}.`, { tone: "error" });
      return;
    }
    touchSavedWorkspace(item.id);
    pushToast(`Restored "${name}".`, { tone: "success" });
  }, []);

  const createWorkspaceTab = useCallback(
    (item: SavedWorkspaceItem) => {
      if (!useAppStore.getState().appendWorkspaceFromSnapshot(item.snapshot, item.name.trim() || null)) {
        const reason = unreadableReason(item);
        if (reason) pushToast(`Cannot open "${item.name.trim()}": ${reason}.`, { tone: "error" });
        else pushToast(`Maximum sessions reached (${MAX_TABS}).`, { tone: "warning" });
        return;
      }
      touchSavedWorkspace(item.id);
      setNewTabPickerOpen?.(false);
    },
    [setNewTabPickerOpen],
  );

  return { savedWorkspaces, loadSavedWorkspace, createWorkspaceTab };
}
