// The kinds a pane's mode segment offers, each with what a click, a middle click and a right click do. The
// segment draws one button per entry, so another kind joins by adding its entry here.

import { gateway } from "../../platform/gateway";
import { connectPaneToHost } from "../hosts/connectPane";
import { isSftpAttached } from "../sftp/attachedSessions";
import { forgetLocalTransport } from "../../services/sftp/localTransport";
import { switchPaneToSftp } from "./paneKind";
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

// Back to the terminal on the same connection: only the file channel closes, and the terminal panel takes
// up the shell that kept running. A file pane on a connection of its own has no SSH session to go back to:
// its connection ends and the pane connects as a terminal, SSH session first.
async function switchToTerminal(paneId: string): Promise<void> {
  const { panes, setPane } = useAppStore.getState();
  const pane = panes[paneId];
  if (!pane || pane.kind === "terminal") return;
  if (pane.sessionId && pane.kind === "sftp" && !isSftpAttached(pane.sessionId)) {
    forgetLocalTransport(pane.sessionId);
    setPane(paneId, { kind: "terminal", sessionId: null, status: "idle", errorMsg: undefined });
    try {
      await gateway().sftp.detachFromSsh(pane.sessionId);
    } catch {
      // the backend drops the session either way
    }
    connectIfStill(paneId, "terminal");
    return;
  }
  if (pane.sessionId && pane.kind === "sftp") {
    try {
      await gateway().sftp.detachFromSsh(pane.sessionId);
    } catch {
      // the connection itself stays either way
    }
    setPane(paneId, { kind: "terminal", status: "connected", errorMsg: undefined });
    return;
  }
  if (pane.sessionId) return;
  setPane(paneId, { kind: "terminal", sessionId: null, status: "idle", errorMsg: undefined });
  connectIfStill(paneId, "terminal");
}

export const PANE_MODES: PaneModeEntry[] = [
  { kind: "terminal", label: "Terminal", switchTo: switchToTerminal },
  { kind: "sftp", label: "SFTP", switchTo: switchPaneToSftp },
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
