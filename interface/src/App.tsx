// The application: the window's frame with its caption buttons, the workspace area and the notices. The
// frame carries out the home screen's requests and loads the host list once.

import { useCallback, useLayoutEffect, useState } from "react";
import { NewTabPicker } from "./components/home/NewTabPicker";
import { HOME_EVENT_OPEN_NEW_TAB_PICKER, HOME_EVENT_OPEN_TERMINAL } from "./components/home/EmptyWorkspace";
import { useHostActions } from "./components/hosts/useHostActions";
import { UiFeedbackRoot } from "./components/UiFeedbackRoot";
import { WindowControls } from "./components/WindowControls";
import { useResizeNotices } from "./components/workspace/useResizeNotices";
import { useTabActions } from "./components/workspace/useTabActions";
import { effectiveFocusedPane, WorkspaceArea } from "./components/workspace/WorkspaceArea";
import { useAppStore } from "./store/useAppStore";
import { LOCALHOST_HOST_ID } from "./types/host";

export function App() {
  const { applyHostToPane } = useHostActions();
  const [newTabPickerOpen, setNewTabPickerOpen] = useState(false);
  const { openNewTabPicker, createHostTab } = useTabActions({ newTabPickerOpen, setNewTabPickerOpen, applyHostToPane });
  const hosts = useAppStore((s) => s.hosts);
  const focused = useAppStore(effectiveFocusedPane);
  useResizeNotices(focused);

  const selectHost = useCallback(
    (hostId: string) => {
      const paneId = useAppStore.getState().addTab();
      if (paneId) void applyHostToPane(paneId, hostId);
    },
    [applyHostToPane],
  );

  // Registered before the first paint, so a home-screen action clicked at once is not lost.
  useLayoutEffect(() => {
    const openTerminal = () => selectHost(LOCALHOST_HOST_ID);
    window.addEventListener(HOME_EVENT_OPEN_TERMINAL, openTerminal);
    window.addEventListener(HOME_EVENT_OPEN_NEW_TAB_PICKER, openNewTabPicker);
    return () => {
      window.removeEventListener(HOME_EVENT_OPEN_TERMINAL, openTerminal);
      window.removeEventListener(HOME_EVENT_OPEN_NEW_TAB_PICKER, openNewTabPicker);
    };
  }, [selectHost, openNewTabPicker]);

  const closePicker = useCallback(() => setNewTabPickerOpen(false), []);
  return (
    <div className="app-frame">
      <div className="workspace-tabs__drag-strip" />
      <main className="app-frame__main">
        <WorkspaceArea onRequestNewTab={openNewTabPicker} onSelectHost={selectHost} />
      </main>
      <WindowControls />
      <UiFeedbackRoot />
      {newTabPickerOpen && <NewTabPicker hosts={hosts} onCreateHostTab={createHostTab} onClose={closePicker} />}
    </div>
  );
}

export default App;
