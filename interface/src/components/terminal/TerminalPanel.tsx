// The terminal of a terminal pane: an xterm.js terminal bound to the shell of one session.

import { useEffect, useRef } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import type { WebglAddon } from "@xterm/addon-webgl";
import "@xterm/xterm/css/xterm.css";
import { defaultTerminalPreferences } from "../../lib/terminal/preferences";
import { liveTerminalOptions } from "../../lib/terminal/appearance";
import { lookupTerminalTheme } from "../../lib/terminal/themes";
import { gateway } from "./gateway";
import { useTerminalFit } from "./useTerminalFit";

export interface TerminalPanelProps {
  paneId: string;
  sessionId: string;
  isConnected: boolean;
  isPaneFocused?: boolean;
}

export function TerminalPanel({ paneId, sessionId, isConnected, isPaneFocused = true }: TerminalPanelProps) {
  const hostRef = useRef<HTMLDivElement | null>(null);
  const terminalRef = useRef<Terminal | null>(null);
  const fitRef = useRef<FitAddon | null>(null);
  const webglRef = useRef<WebglAddon | null>(null);
  const shellReadyRef = useRef(false);
  const fit = useTerminalFit(
    { element: hostRef, terminal: terminalRef, fit: fitRef, webgl: webglRef, shellReady: shellReadyRef },
    sessionId,
    paneId,
  );

  useEffect(() => {
    const element = hostRef.current;
    if (!element) return;
    const prefs = defaultTerminalPreferences();
    const terminal = new Terminal({
      ...liveTerminalOptions(prefs, lookupTerminalTheme(prefs.themeId, [])),
      scrollback: prefs.scrollbackLines,
    });
    const fitAddon = new FitAddon();
    terminal.loadAddon(fitAddon);
    terminal.open(element);
    terminalRef.current = terminal;
    fitRef.current = fitAddon;
    fit.syncFit();
    const input = terminal.onData((data) => gateway().ssh.sendInput(sessionId, data));
    const output = gateway().ssh.onData(sessionId, (chunk) => {
      if (chunk) terminal.write(chunk);
    });
    return () => {
      input.dispose();
      output();
      shellReadyRef.current = false;
      terminal.dispose();
      terminalRef.current = null;
      fitRef.current = null;
    };
  }, [sessionId, fit]);

  useEffect(() => {
    const terminal = terminalRef.current;
    if (!isConnected || !terminal) return;
    let cancelled = false;
    void gateway().ssh.shell({ sessionId, cols: terminal.cols, rows: terminal.rows }).then((reply) => {
      if (cancelled || "error" in reply) return;
      shellReadyRef.current = true;
      fit.scheduleFit(true, false);
      if (isPaneFocused) terminal.focus();
    });
    return () => {
      cancelled = true;
    };
  }, [isConnected, sessionId, paneId, fit, isPaneFocused]);

  return <div ref={hostRef} className="terminal-panel-host" style={{ position: "relative" }} role="application" aria-label="Terminal" />;
}

export default TerminalPanel;
