// The application: the window's frame with its caption buttons, the tab bar over the workspace area, the
// sidebar and the notices. The frame carries out the home screen's requests, owns the shortcuts and loads the
// host list once.

import { flushSync } from "react-dom";
import { lazy, Suspense, type ComponentType, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useAccountAutoPush } from "./actions/account/useAccountAutoPush";
import { guardWindowClose } from "./actions/workspace/unsavedChanges";
import { NewTabPicker } from "./components/home/NewTabPicker";
import { Sidebar } from "./components/home/Sidebar";
import {
  HOME_EVENT_ADD_HOST,
  HOME_EVENT_DELETE_HOST,
  HOME_EVENT_EDIT_HOST,
  HOME_EVENT_OPEN_BROWSER,
  HOME_EVENT_OPEN_MARKETPLACE,
  HOME_EVENT_LOAD_WORKSPACE,
  HOME_EVENT_OPEN_NEW_TAB_PICKER,
  HOME_EVENT_OPEN_TERMINAL,
  HOME_EVENT_TOGGLE_AI,
} from "./components/home/EmptyWorkspace";
import { HostModal } from "./components/hosts/HostModal";
import { useHostActions } from "./components/hosts/useHostActions";
import { PluginLayer } from "./components/plugins/PluginLayer";
import { UiFeedbackRoot } from "./components/UiFeedbackRoot";
import { CollabShell } from "./components/collab/CollabShell";
import { CollabGuestView } from "./components/collab/CollabGuestView";
import { useCollabFrame } from "./components/collab/useCollabFrame";
import { WindowControls } from "./components/WindowControls";
import { useResizeNotices } from "./components/workspace/useResizeNotices";
import { useAppShortcuts } from "./components/workspace/useAppShortcuts";
import { openBrowserPane, useTabActions } from "./components/workspace/useTabActions";
import { useWorkspaceActions } from "./components/workspace/useWorkspaceActions";
import { WorkspaceTabBar } from "./components/workspace/WorkspaceTabBar";
import { MARKETPLACE_URL } from "./lib/browser/browserSettings";
import { gateway } from "./platform/gateway";
import { isNative } from "./platform/native";
import { effectiveFocusedPane, WorkspaceArea } from "./components/workspace/WorkspaceArea";
import { useAppStore } from "./store/useAppStore";
import type { SavedWorkspaceItem } from "./lib/workspace/savedWorkspaces";
import { LOCALHOST_HOST_ID, type Credentials, type Host } from "./types/host";
import { readStoredPanelWidth } from "./lib/ai/chat/chatStorage";
import { browserPageHost } from "./lib/pageStorage";

// Once the panel's code is in (prefetched in idle time), it is rendered directly: through `lazy` every first
// mount would suspend, and the page would wait out the fallback's reveal delay before showing it.
let LoadedAIChatPanel: ComponentType | null = null;
const loadAIChatPanel = () => import("./components/ai/AIChatPanel").then((m) => {
  LoadedAIChatPanel = m.default;
  return m;
});
const LazyAIChatPanel = lazy(loadAIChatPanel);

// The choice is made once per mount, so a panel mounted through `lazy` is not remounted when the code arrives.
function AIChatPanelSlot() {
  const [Direct] = useState(() => LoadedAIChatPanel);
  if (Direct) return <Direct />;
  return (
    <Suspense fallback={null}>
      <LazyAIChatPanel />
    </Suspense>
  );
}
// The side panels' closing phase: styled closed, unmounted after it.
const PANEL_CLOSING_MS = 240;

// The AI side area: open at the stored width, closed after its closing phase (a toggle meanwhile closes).
function useAiPanel() {
  const [visible, setVisible] = useState(false);
  const [closing, setClosing] = useState(false);
  const shell = useRef<HTMLDivElement>(null);
  const state = useRef({ visible: false, timer: 0 as ReturnType<typeof setTimeout> | 0 });
  const open = useCallback(() => {
    const width = readStoredPanelWidth(browserPageHost());
    if (shell.current) {
      shell.current.style.width = `${width}px`;
      shell.current.style.flexBasis = `${width}px`;
    }
    if (state.current.timer) clearTimeout(state.current.timer);
    state.current = { visible: true, timer: 0 };
    setClosing(false);
    setVisible(true);
  }, []);
  const close = useCallback(() => {
    if (state.current.timer) return;
    setClosing(true);
    state.current.timer = setTimeout(() => {
      // Unmounted in this same task: a toggle queued between the timer and a later render would see the
      // panel still closing on screen and reopen it.
      flushSync(() => {
        state.current = { visible: false, timer: 0 };
        setVisible(false);
        setClosing(false);
      });
    }, PANEL_CLOSING_MS);
  }, []);
  const toggle = useCallback(() => (state.current.visible ? close() : open()), [open, close]);
  useEffect(() => {
    // The panel's code is fetched in idle time, so the first open does not wait for it.
    const idle = (globalThis as { requestIdleCallback?: (fn: () => void) => number }).requestIdleCallback;
    const prefetch = () => void loadAIChatPanel().catch(() => {});
    const handle = idle ? idle(prefetch) : setTimeout(prefetch, 2000);
    return () => {
      if (!idle) clearTimeout(handle as ReturnType<typeof setTimeout>);
      if (state.current.timer) clearTimeout(state.current.timer);
    };
  }, []);
  return { visible, closing, shell, open, close, toggle };
}

export function App() {
  const { applyHostToPane, saveHostModal, deleteHost } = useHostActions();
  useAccountAutoPush();
  const [modalOpen, setModalOpen] = useState(false);
  const [editingHost, setEditingHost] = useState<Host | null>(null);
  const [hostSaveError, setHostSaveError] = useState<string | null>(null);
  const [newTabPickerOpen, setNewTabPickerOpen] = useState(false);
  const [sidebarVisible, setSidebarVisible] = useState(false);
  const { openNewTabPicker, createHostTab, createBrowserTab, closeFocusedTab, cycleFocusedTab, openSettingsTab } =
    useTabActions({
      newTabPickerOpen,
      setNewTabPickerOpen,
      applyHostToPane,
    });
  const { savedWorkspaces, loadSavedWorkspace, createWorkspaceTab } = useWorkspaceActions(setNewTabPickerOpen);
  const hosts = useAppStore((s) => s.hosts);
  const focused = useAppStore(effectiveFocusedPane);
  const ai = useAiPanel();
  useResizeNotices(focused, sidebarVisible, ai.visible);
  const toggleSidebar = useCallback(() => setSidebarVisible((v) => !v), []);
  const collab = useCollabFrame();
  useEffect(() => guardWindowClose(isNative() ? () => gateway().window.close() : null), []);
  useAppShortcuts({
    closeFocusedTab: () => void closeFocusedTab(),
    openNewTabPicker,
    openSettingsTab,
    toggleSplitOrientation: () => useAppStore.getState().toggleSplitOrientation(),
    toggleSidebar,
    cycleFocusedTab,
    toggleAiPanel: ai.toggle,
    toggleCollabPanel: collab.toggle,
  });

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
    const addHost = () => {
      setEditingHost(null);
      setHostSaveError(null);
      setModalOpen(true);
    };
    const editHost = (e: Event) => {
      const host = (e as CustomEvent<Host | undefined>).detail;
      if (!host) return;
      setEditingHost(host);
      setHostSaveError(null);
      setModalOpen(true);
    };
    const removeHost = (e: Event) => {
      const id = (e as CustomEvent<string | undefined>).detail;
      if (id) void deleteHost(id);
    };
    const openMarketplace = () => {
      const paneId = useAppStore.getState().addTab();
      if (paneId) openBrowserPane(paneId, MARKETPLACE_URL, "Marketplace");
    };
    const loadWorkspace = (e: Event) => {
      const item = (e as CustomEvent<SavedWorkspaceItem | undefined>).detail;
      if (item) void loadSavedWorkspace(item);
    };
    const listeners: [string, (e: Event) => void][] = [
      [HOME_EVENT_OPEN_TERMINAL, openTerminal],
      [HOME_EVENT_OPEN_BROWSER, createBrowserTab],
      [HOME_EVENT_OPEN_MARKETPLACE, openMarketplace],
      [HOME_EVENT_OPEN_NEW_TAB_PICKER, openNewTabPicker],
      [HOME_EVENT_ADD_HOST, addHost],
      [HOME_EVENT_EDIT_HOST, editHost],
      [HOME_EVENT_DELETE_HOST, removeHost],
      [HOME_EVENT_LOAD_WORKSPACE, loadWorkspace],
      [HOME_EVENT_TOGGLE_AI, ai.toggle],
    ];
    for (const [name, fn] of listeners) window.addEventListener(name, fn);
    return () => {
      for (const [name, fn] of listeners) window.removeEventListener(name, fn);
    };
  }, [selectHost, openNewTabPicker, createBrowserTab, deleteHost, loadSavedWorkspace, ai.toggle]);

  const closeHostModal = useCallback(() => {
    setModalOpen(false);
    setEditingHost(null);
    setHostSaveError(null);
  }, []);
  const saveHost = useCallback(
    async (host: Host, cred: Credentials) => {
      setHostSaveError(null);
      const failure = await saveHostModal(host, cred, editingHost);
      if (failure) setHostSaveError(failure);
      else closeHostModal();
    },
    [saveHostModal, editingHost, closeHostModal],
  );

  const closePicker = useCallback(() => setNewTabPickerOpen(false), []);
  return (
    <div className={`app-frame ${sidebarVisible ? "app--sidebar-visible" : "app--sidebar-hidden"} ${ai.visible ? "app--ai-visible" : "app--ai-hidden"}`}>
      <PluginLayer />
      <div className={`app-sidebar-shell ${sidebarVisible ? "is-open" : "is-closed"}`} aria-hidden={sidebarVisible ? undefined : true}>
        <Sidebar />
      </div>
      <div className={`main ${sidebarVisible ? "main--with-sidebar" : "main--full-width"}`}>
        <div className="workspace-shell">
          <WorkspaceTabBar onRequestNewTab={openNewTabPicker} sidebarVisible={sidebarVisible} onToggleSidebar={toggleSidebar}
            aiPanelVisible={ai.visible} onToggleAiPanel={ai.toggle} {...collab.tabBar} />
          <main className="app-frame__main">
            {collab.guestViewShown ? <CollabGuestView /> : <WorkspaceArea onRequestNewTab={openNewTabPicker} onSelectHost={selectHost} />}
          </main>
        </div>
      </div>
      <div ref={ai.shell} className={`app-ai-shell ${ai.visible && !ai.closing ? "is-open" : "is-closed"}`} aria-hidden={ai.visible ? undefined : true}>
        {ai.visible && <AIChatPanelSlot />}
      </div>
      <CollabShell collab={collab} />
      <WindowControls />
      <UiFeedbackRoot />
      <HostModal
        isOpen={modalOpen}
        editingHost={editingHost}
        onClose={closeHostModal}
        onSave={saveHost}
        saveError={hostSaveError}
      />
      {newTabPickerOpen && (
        <NewTabPicker
          hosts={hosts}
          onCreateHostTab={createHostTab}
          onCreateBrowserTab={createBrowserTab}
          savedWorkspaces={savedWorkspaces}
          onCreateWorkspaceTab={createWorkspaceTab}
          onClose={closePicker}
        />
      )}
    </div>
  );
}

export default App;
