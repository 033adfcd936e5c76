// The terminal of a terminal pane: mounts the pane's live terminal (services/terminal/terminalSession) into its
// element and draws the chrome around it: the right-click menu and the scroll-to-bottom button.

import { useEffect, useRef, useState } from "react";
import "@xterm/xterm/css/xterm.css";
import "./terminalPanel.css";
import { closeTerminalSession, openTerminalSession } from "../../actions/terminal/terminalSessions";
import type { TerminalSession } from "../../services/terminal/terminalSession";
import { terminalBackgroundStyle } from "../../services/terminal/terminalPreferences";
import { useAppStore } from "../../store/useAppStore";
import { gateway } from "../../platform/gateway";
import { ScrollToBottomButton } from "./ScrollToBottomButton";
import { TerminalContextMenu } from "./TerminalContextMenu";

export interface TerminalPanelProps {
  paneId: string;
  sessionId: string;
  isConnected: boolean;
  isPaneFocused?: boolean;
}

export function TerminalPanel({ paneId, sessionId, isConnected, isPaneFocused = true }: TerminalPanelProps) {
  const prefs = useAppStore((s) => s.terminalPrefs);
  const [atBottom, setAtBottom] = useState(true);
  const [contextMenu, setContextMenu] = useState<{ x: number; y: number } | null>(null);
  const hostRef = useRef<HTMLDivElement | null>(null);
  const sessionRef = useRef<TerminalSession | null>(null);
  const isPaneFocusedRef = useRef(isPaneFocused);
  isPaneFocusedRef.current = isPaneFocused;

  // One live terminal per session id; the effects below run after it in the same commit.
  useEffect(() => {
    const element = hostRef.current;
    if (!element) return;
    const session = openTerminalSession(element, paneId, sessionId, setAtBottom);
    sessionRef.current = session;
    return () => {
      sessionRef.current = null;
      closeTerminalSession(session);
      setAtBottom(true);
    };
  }, [sessionId, paneId]);

  useEffect(() => {
    sessionRef.current?.setConnected(isConnected, isPaneFocusedRef.current);
  }, [isConnected, paneId, sessionId]);

  useEffect(() => {
    if (!isPaneFocused) return undefined;
    return sessionRef.current?.focusWhenSettled();
  }, [isPaneFocused, paneId, sessionId]);

  useEffect(() => {
    sessionRef.current?.applyPreferences(prefs);
  }, [prefs, paneId, sessionId]);

  const onContextMenu = (e: React.MouseEvent<HTMLDivElement>) => {
    e.preventDefault();
    gateway().terminal.setActive(sessionId);
    sessionRef.current?.focus();
    if (prefs.rightClickPaste) {
      sessionRef.current?.pasteClipboard();
      return;
    }
    setContextMenu({ x: e.clientX, y: e.clientY });
  };

  // A press outside the panel also leaves the terminal.
  const closeMenu = (press?: PointerEvent) => {
    setContextMenu(null);
    if (press && !hostRef.current?.contains(press.target as Node)) gateway().terminal.setActive(null);
  };

  const onMouseDown = (e: React.MouseEvent<HTMLDivElement>) => {
    gateway().terminal.setActive(sessionId);
    if (e.button === 0) sessionRef.current?.focus();
  };

  const onFocus = () => gateway().terminal.setActive(sessionId);
  const onBlur = (e: React.FocusEvent<HTMLDivElement>) => {
    if (!hostRef.current?.contains(e.relatedTarget as Node | null)) gateway().terminal.setActive(null);
  };

  // The terminal keeps the keyboard after a menu action, so a shortcut can follow it.
  const menuAction = (action: () => void) => () => {
    setContextMenu(null);
    action();
    sessionRef.current?.focus();
  };

  const className = prefs.antialiasText ? "terminal-panel-host" : "terminal-panel-host terminal-panel-host--no-aa";
  return (
    <div
      ref={hostRef}
      className={className}
      style={{ ...terminalBackgroundStyle(prefs), position: "relative" }}
      role="application"
      aria-label="Terminal"
      onContextMenu={onContextMenu}
      onMouseDown={onMouseDown}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {contextMenu && (
        <TerminalContextMenu
          x={contextMenu.x}
          onClose={closeMenu}
          y={contextMenu.y}
          onCopy={menuAction(() => sessionRef.current?.copySelection())}
          onPaste={menuAction(() => sessionRef.current?.pasteClipboard())}
          onSelectAll={menuAction(() => sessionRef.current?.selectAll())}
        />
      )}
      {!atBottom && (
        <ScrollToBottomButton
          onClick={() => sessionRef.current?.scrollToBottom()}
        />
      )}
    </div>
  );
}

export default TerminalPanel;
