// The kinds a pane's mode segment offers, each with what a click, a middle click and a right click do. The
// segment draws one button per entry, so another kind joins by adding its entry here.

import { connectPaneToHost } from "../../services/hosts/connectPane";
import { switchPaneKind } from "../../services/workspace/paneKind";
import { useAppStore } from "../../store/useAppStore";
import type { PaneKind } from "../../types/workspace";

export interface PaneModeEntry {
  kind: PaneKind;
  label: string;
  // Switches this pane to the kind.
  switchTo(paneId: string): Promise<void>;
}

function connectIfStill(paneId: string, kind: PaneKind): void {
  const { panes, hosts, setPane } = useAppStore.getState();
  const pane = panes[paneId];
  const host = hosts.find((h) => h.id === pane?.hostId);
  if (pane && pane.kind === kind && host) void connectPaneToHost(paneId, host, setPane);
}

// Both switch on the same connection where they can (the file channel attaches to or detaches from the
// terminal's login).
export const PANE_MODES: PaneModeEntry[] = [
  { kind: "terminal", label: "Terminal", switchTo: (paneId) => switchPaneKind(paneId, "terminal") },
  { kind: "sftp", label: "SFTP", switchTo: (paneId) => switchPaneKind(paneId, "sftp") },
];

// A new pane of the kind on this pane's host, as a tab of its own or split to this pane's right.
export function openPaneOfKind(paneId: string, kind: PaneKind, split: boolean): void {
  const store = useAppStore.getState();
  const source = store.panes[paneId];
  const host = store.hosts.find((h) => h.id === source?.hostId);
  if (!source || !host) return;
  const newId = store.addTab();
  if (!newId) return;
  const dir = source.workspacePath ?? null;
  store.setPane(newId, {
    hostId: host.id,
    kind,
    sessionId: null,
    status: "idle",
    errorMsg: undefined,
    workspacePath: dir,
    ...(kind === "terminal" ? { pendingInitialCd: dir } : {}),
  });
  if (split && !useAppStore.getState().movePaneByDrag(newId, paneId, "right")) {
    useAppStore.getState().removePane(newId);
    return;
  }
  connectIfStill(newId, kind);
}
