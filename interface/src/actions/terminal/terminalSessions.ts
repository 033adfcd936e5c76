// Creates and ends the live terminal of each mounted terminal pane, answering what the terminal asks of its
// pane from the store. The open ones are listed by session id, for code that watches a session's output and
// sizes (`TerminalSession.addTap`).

import { connectPaneToHost, disconnectPaneSession } from "../hosts/connectPane";
import { setReconnectAttempts } from "../../services/terminal/sessionState";
import { TerminalSession, type TerminalSessionHost } from "../../services/terminal/terminalSession";
import { useAppStore } from "../../store/useAppStore";
import { setTerminalDirectory } from "./workingDirectory";

const openSessions = new Map<string, TerminalSession>();
const openedListeners = new Set<(session: TerminalSession) => void>();

export function openTerminalSessions(): ReadonlyMap<string, TerminalSession> {
  return openSessions;
}

// Calls `listener` for every terminal session opened from now on, until the returned function is called.
export function onTerminalSessionOpened(listener: (session: TerminalSession) => void): () => void {
  openedListeners.add(listener);
  return () => openedListeners.delete(listener);
}

function hostOfPane(paneId: string) {
  const state = useAppStore.getState();
  const pane = state.panes[paneId];
  const host = pane?.hostId ? state.hosts.find((h) => h.id === pane.hostId) : undefined;
  return { pane, host, setPane: state.setPane };
}

function paneHost(paneId: string, sessionId: string, atBottomChanged: (atBottom: boolean) => void): TerminalSessionHost {
  const setPane = (patch: Parameters<ReturnType<typeof useAppStore.getState>["setPane"]>[1]) => {
    if (useAppStore.getState().panes[paneId]) useAppStore.getState().setPane(paneId, patch);
  };
  return {
    prefs: () => useAppStore.getState().terminalPrefs,
    shellPlace: () => {
      const { pane, host } = hostOfPane(paneId);
      return { workspacePath: pane?.workspacePath, host };
    },
    takePendingDirectory: () => {
      const pending = useAppStore.getState().panes[paneId]?.pendingInitialCd;
      if (!pending) return null;
      setPane({ pendingInitialCd: null });
      return pending;
    },
    setShellTitle: (title) => setPane({ shellTitle: title }),
    directoryChanged: (path) => setTerminalDirectory(paneId, sessionId, path),
    atBottomChanged,
    reconnect: (attempt) => {
      const { pane, host, setPane: set } = hostOfPane(paneId);
      if (!pane || !host) return;
      setReconnectAttempts(paneId, attempt + 1);
      // The ended session's connection is let go rather than left logged in behind the new one.
      if (pane.sessionId) void disconnectPaneSession(paneId, pane, () => {});
      set(paneId, { sessionId: null, status: "idle", errorMsg: undefined });
      void connectPaneToHost(paneId, host, set);
    },
  };
}

export function openTerminalSession(
  element: HTMLElement,
  paneId: string,
  sessionId: string,
  atBottomChanged: (atBottom: boolean) => void,
): TerminalSession {
  const session = new TerminalSession(element, paneId, sessionId, paneHost(paneId, sessionId, atBottomChanged));
  openSessions.set(sessionId, session);
  for (const listener of openedListeners) listener(session);
  return session;
}

export function closeTerminalSession(session: TerminalSession): void {
  if (openSessions.get(session.sessionId) === session) openSessions.delete(session.sessionId);
  session.dispose();
}
