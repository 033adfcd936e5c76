// The frame's tab operations: closing the focused tab, the new-tab picker, host, browser and settings tabs, and
// cycling.

import { useCallback, useEffect } from "react";
import { readBrowserDefaultUrl } from "../../lib/browser/browserSettings";
import { PANE_KINDS } from "../../lib/workspace/paneKinds";
import { appAlert } from "../../services/appDialog";
import { canAddPane } from "../../store/workspaceSlice";
import { useAppStore } from "../../store/useAppStore";
import { MAX_TABS } from "../../types/workspace";
import { closePane } from "../../actions/workspace/tabClosing";
import { openSettingsTab } from "../../actions/workspace/settingsTab";

export const MAX_SESSIONS_ALERT = `Maximum sessions reached (${MAX_TABS}).`;

// Turns a new tab into a browser pane on `url`, focused.
export function openBrowserPane(paneId: string, url: string, title: string): void {
  const store = useAppStore.getState();
  store.setPane(paneId, { kind: "browser", hostId: null, browserUrl: url, sessionId: null, status: "idle", errorMsg: undefined, sessionTitle: title });
  store.setFocusedPane(paneId);
}

export interface TabActionsInput {
  newTabPickerOpen: boolean;
  setNewTabPickerOpen(open: boolean): void;
  applyHostToPane(paneId: string, hostId: string): Promise<void>;
}

export function useTabActions({ newTabPickerOpen, setNewTabPickerOpen, applyHostToPane }: TabActionsInput) {
  const closeFocusedTab = useCallback(async () => {
    if (newTabPickerOpen) {
      setNewTabPickerOpen(false);
      return;
    }
    const { focusedPaneId, panes } = useAppStore.getState();
    if (!focusedPaneId || !panes[focusedPaneId] || !PANE_KINDS[panes[focusedPaneId].kind].chrome) return;
    await closePane(focusedPaneId);
  }, [newTabPickerOpen, setNewTabPickerOpen]);

  const openNewTabPicker = useCallback(() => {
    if (!canAddPane(useAppStore.getState())) {
      void appAlert(MAX_SESSIONS_ALERT);
      return;
    }
    setNewTabPickerOpen(true);
  }, [setNewTabPickerOpen]);

  const createHostTab = useCallback(
    (hostId: string) => {
      const paneId = useAppStore.getState().addTab();
      if (!paneId) {
        void appAlert(MAX_SESSIONS_ALERT);
        return;
      }
      setNewTabPickerOpen(false);
      void applyHostToPane(paneId, hostId);
    },
    [setNewTabPickerOpen, applyHostToPane],
  );

  const createBrowserTab = useCallback(() => {
    const store = useAppStore.getState();
    const paneId = store.addTab();
    if (!paneId) {
      void appAlert(MAX_SESSIONS_ALERT);
      return;
    }
    openBrowserPane(paneId, readBrowserDefaultUrl(), "Browser");
    setNewTabPickerOpen(false);
  }, [setNewTabPickerOpen]);

  const cycleFocusedTab = useCallback((direction: "next" | "prev") => {
    const { tabOrder, focusedPaneId, setFocusedPane } = useAppStore.getState();
    const n = tabOrder.length;
    if (n < 2) return;
    const base = Math.max(0, tabOrder.indexOf(focusedPaneId ?? ""));
    setFocusedPane(tabOrder[direction === "next" ? (base + 1) % n : (base - 1 + n) % n]);
  }, []);

  useEffect(() => {
    if (!newTabPickerOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setNewTabPickerOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [newTabPickerOpen, setNewTabPickerOpen]);

  return { closeFocusedTab, openNewTabPicker, createHostTab, createBrowserTab, cycleFocusedTab, openSettingsTab };
}
