// Opening the settings: the settings tab there is, focused, or a new one. Settings tabs do not count towards
// the tab limit, so a refused new tab says nothing.

import { useAppStore } from "../../store/useAppStore";

export function openSettingsTab(): void {
  const store = useAppStore.getState();
  const existing = store.tabOrder.find((id) => store.panes[id]?.kind === "settings");
  if (existing) {
    store.setFocusedPane(existing);
    return;
  }
  const paneId = store.addTab();
  if (!paneId) return;
  store.setPane(paneId, { kind: "settings", hostId: null, sessionId: null, status: "idle", errorMsg: undefined, sessionTitle: "Settings" });
  useAppStore.getState().setFocusedPane(paneId);
}
