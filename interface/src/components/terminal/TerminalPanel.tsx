// The terminal of a terminal pane: an xterm.js terminal bound to the shell of one session. The shell, its
// output history and the live-shell mark outlive the panel (services/terminal/sessionState); the panel only
// draws, types, fits and reports.

import { setTerminalDirectory } from "../../actions/terminal/workingDirectory";
import { useCallback, useEffect, useRef, useState } from "react";
import { Terminal, type IDisposable } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { SerializeAddon } from "@xterm/addon-serialize";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { WebglAddon } from "@xterm/addon-webgl";
import "@xterm/xterm/css/xterm.css";
import "./terminalPanel.css";
import { jetbrainsMonoLigatureJoiner } from "../../lib/terminal/ligatures";
import {
  RECONNECT_LIMIT,
  SESSION_CLOSED_LINE,
  reconnectDelayMs,
  reconnectFailedLine,
  reconnectingLine,
  shellStartFailedLine,
} from "../../lib/terminal/reconnect";
import { OutputWriter } from "../../lib/terminal/outputWriter";
import { skipEmptySelectionRedraws } from "../../lib/terminal/selectionRedraw";
import { changeDirectoryInput, holdsControlCharacter, plainScreenText } from "../../lib/terminal/shellText";
import { appPrompt } from "../../services/appDialog";
import { debugLog } from "../../services/debugLog";
import { connectPaneToHost, disconnectPaneSession } from "../../actions/hosts/connectPane";
import {
  activeShellSessionIds,
  appendReplayBuffer,
  getReconnectAttempts,
  sessionLocalWriters,
  sessionReplayBuffer,
  sessionScreenReaders,
  setReconnectAttempts,
  setSessionPtyDims,
  shellEndCount,
  watchSessionShell,
  watchShellEnds,
} from "../../services/terminal/sessionState";
import {
  applyTerminalOptions,
  buildThemeFromPrefs,
  inactiveCursorStyleFor,
  terminalBackgroundStyle,
} from "../../services/terminal/terminalPreferences";
import { useAppStore } from "../../store/useAppStore";
import { ringBell } from "./bell";
import { gateway } from "../../platform/gateway";
import { terminalKeyAction } from "./keys";
import { ScrollToBottomButton } from "./ScrollToBottomButton";
import { contextMenuPosition, TerminalContextMenu } from "./TerminalContextMenu";
import { clientSize, redrawTerminal, useTerminalFit } from "./useTerminalFit";

export interface TerminalPanelProps {
  paneId: string;
  sessionId: string;
  isConnected: boolean;
  isPaneFocused?: boolean;
}

const CWD_DEBOUNCE_MS = 600;
const SCREEN_READER_HISTORY_LINES = 200;
const TRAILING_FIT_DELAY_MS = 180;
const VISIBLE_SHARE = 0.1;
// What a container hidden from the user carries (background tabs, the inactive workspace layer).
const HIDDEN_FROM_USER = '[aria-hidden="true"]';

const userAgent = () => (typeof navigator === "undefined" ? "" : navigator.userAgent);
const isMac = () => /Mac|Macintosh/.test(userAgent());
const isLinux = () => /linux/i.test(userAgent());

function afterTwoFrames(cb: () => void): () => void {
  let second = 0;
  const first = window.requestAnimationFrame(() => {
    second = window.requestAnimationFrame(cb);
  });
  return () => {
    window.cancelAnimationFrame(first);
    if (second) window.cancelAnimationFrame(second);
  };
}

function hostOfPane(paneId: string) {
  const state = useAppStore.getState();
  const pane = state.panes[paneId];
  const host = pane?.hostId ? state.hosts.find((h) => h.id === pane.hostId) : undefined;
  return { pane, host, setPane: state.setPane };
}

export function TerminalPanel({ paneId, sessionId, isConnected, isPaneFocused = true }: TerminalPanelProps) {
  const prefs = useAppStore((s) => s.terminalPrefs);
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;

  const [atBottom, setAtBottom] = useState(true);
  // The terminal reports a scroll for every line that output adds at the bottom: only a change of the answer
  // goes to React, or a flood would queue a state update per line.
  const atBottomRef = useRef(true);
  const showAtBottom = useCallback((bottom: boolean) => {
    if (atBottomRef.current === bottom) return;
    atBottomRef.current = bottom;
    setAtBottom(bottom);
  }, []);
  const [contextMenu, setContextMenu] = useState<{ x: number; y: number } | null>(null);

  const hostRef = useRef<HTMLDivElement | null>(null);
  const menuRef = useRef<HTMLDivElement | null>(null);
  const terminalRef = useRef<Terminal | null>(null);
  const fitRef = useRef<FitAddon | null>(null);
  const searchRef = useRef<SearchAddon | null>(null);
  const webglRef = useRef<WebglAddon | null>(null);
  const serializeRef = useRef<SerializeAddon | null>(null);
  const writerRef = useRef<OutputWriter | null>(null);
  const joinerRef = useRef<number | null>(null);
  const shellStartedRef = useRef(false);
  const shellReadyRef = useRef(false);
  // A failed start is shown in the terminal; Enter then tries again.
  const shellFailedRef = useRef(false);
  const reconnectTimerRef = useRef<number | null>(null);
  const trailingTimerRef = useRef<number | null>(null);
  const startShellRef = useRef<() => void>(() => {});
  const isPaneFocusedRef = useRef(isPaneFocused);
  isPaneFocusedRef.current = isPaneFocused;

  const fit = useTerminalFit(
    { element: hostRef, terminal: terminalRef, fit: fitRef, webgl: webglRef, shellReady: shellReadyRef },
    sessionId,
    paneId,
  );

  const copySelection = useCallback(() => {
    const terminal = terminalRef.current;
    if (!terminal?.hasSelection()) return;
    const text = terminal.getSelection();
    const clipboard = gateway().clipboard ?? navigator.clipboard;
    void Promise.resolve()
      .then(() => clipboard.writeText(text))
      .catch(() => {});
  }, []);

  const pasteClipboard = useCallback(() => {
    const clipboard = gateway().clipboard ?? navigator.clipboard;
    void Promise.resolve()
      .then(() => clipboard.readText())
      .then((text) => {
        if (text) terminalRef.current?.paste(text);
      })
      .catch(() => {});
  }, []);

  // Building the terminal, once per session id.
  useEffect(() => {
    const element = hostRef.current;
    if (!element) return;
    const api = gateway();
    watchShellEnds(api.ssh);
    const startPrefs = prefsRef.current;
    const terminal = new Terminal({
      theme: buildThemeFromPrefs(startPrefs),
      fontFamily: startPrefs.fontFamily,
      fontSize: startPrefs.fontSize,
      lineHeight: 1.0,
      letterSpacing: 0,
      cursorBlink: startPrefs.cursorBlink && startPrefs.allowBlinkingText,
      cursorStyle: startPrefs.cursorStyle,
      cursorInactiveStyle: inactiveCursorStyleFor(startPrefs.cursorStyle),
      drawBoldTextInBrightColors: startPrefs.useBrightColorsForBoldText,
      fontWeightBold: startPrefs.useBoldFonts ? "700" : "400",
      minimumContrastRatio: startPrefs.dynamicForegroundColors ? 4.5 : 1.0,
      allowTransparency: startPrefs.backgroundMode !== "solid",
      allowProposedApi: true,
      rescaleOverlappingGlyphs: true,
      macOptionIsMeta: isMac(),
      scrollback: startPrefs.scrollbackLines,
    });
    const fitAddon = new FitAddon();
    const search = new SearchAddon();
    terminal.loadAddon(fitAddon);
    terminal.loadAddon(search);
    terminal.loadAddon(new Unicode11Addon());
    terminal.unicode.activeVersion = "11";
    terminal.loadAddon(
      new WebLinksAddon((_event, uri) => {
        void api.util.openExternal(uri).catch(() => {});
      }),
    );
    terminal.open(element);
    skipEmptySelectionRedraws(terminal);
    const writer = new OutputWriter(
      { write: (data, parsed) => terminal.write(data, parsed) },
      {
        record: (text) => appendReplayBuffer(sessionId, text),
        onWriteError: (error) => debugLog("terminal", "write failed", { paneId, sessionId, error: String(error) }),
        // A terminal hidden from the user (a background tab; it draws nothing then, see terminalPanel.css)
        // parses in short turns, so the visible one's echo and frames never wait behind its flood.
        yielding: () => element.closest(HIDDEN_FROM_USER) !== null,
      },
    );
    writerRef.current = writer;

    // The DOM renderer draws wherever the WebGL one is not used or cannot start.
    if (!isLinux()) {
      try {
        const webgl = new WebglAddon();
        webgl.onContextLoss(() => {
          if (webglRef.current !== webgl) return;
          webglRef.current = null;
          webgl.dispose();
          terminal.refresh(0, terminal.rows - 1);
        });
        terminal.loadAddon(webgl);
        webglRef.current = webgl;
      } catch (error) {
        debugLog("terminal", "webgl unavailable", { paneId, sessionId, error: String(error) });
      }
    }

    const serialize = new SerializeAddon();
    terminal.loadAddon(serialize);
    terminalRef.current = terminal;
    fitRef.current = fitAddon;
    searchRef.current = search;
    serializeRef.current = serialize;
    joinerRef.current = terminal.registerCharacterJoiner(jetbrainsMonoLigatureJoiner);

    sessionScreenReaders.set(sessionId, ({ includeScrollback }) => {
      const s = serializeRef.current;
      if (!s || terminalRef.current !== terminal) return "";
      return plainScreenText(s.serialize({ scrollback: includeScrollback ? SCREEN_READER_HISTORY_LINES : 0 }));
    });

    // The grid gets its real size before history is replayed, so positioned output lands on the right cells.
    fit.syncFit();
    setSessionPtyDims(sessionId, terminal.cols, terminal.rows);
    const history = sessionReplayBuffer.get(sessionId);
    if (history) void writer.write(history);

    const disposables: IDisposable[] = [];
    const keep = (d: IDisposable) => disposables.push(d);

    // The preferences, not the shell, decide the cursor shape.
    keep(terminal.parser.registerCsiHandler({ intermediates: " ", final: "q" }, () => true));

    keep(
      terminal.onData((data) => {
        if (shellFailedRef.current) {
          if (data === "\r") startShellRef.current();
          return;
        }
        api.ssh.sendInput(sessionId, data);
      }),
    );
    keep(
      terminal.onSelectionChange(() => {
        if (prefsRef.current.copyOnSelect) copySelection();
      }),
    );
    keep(
      terminal.onBell(() => {
        if (prefsRef.current.bellSound) ringBell();
      }),
    );
    keep(terminal.onTitleChange((title) => useAppStore.getState().setPane(paneId, { shellTitle: title || null })));
    keep(
      terminal.onScroll(() => {
        const buffer = terminal.buffer.active;
        showAtBottom(buffer.viewportY >= buffer.baseY);
      }),
    );
    const stopClipboardShortcut = api.terminal.onClipboardShortcut((action) => {
      const a = action as { sessionId?: string; action?: string } | null;
      if (!a || a.sessionId !== sessionId) return;
      if (a.action === "copy") copySelection();
      else if (a.action === "paste") pasteClipboard();
    });

    terminal.attachCustomKeyEventHandler((event) => {
      if (event.type !== "keydown") return true;
      const action = terminalKeyAction(event, {
        mac: isMac(),
        backspaceBs: prefsRef.current.backspaceKey === "bs",
        hasSelection: terminal.hasSelection(),
      });
      switch (action) {
        case null:
          return true;
        case "backspace-bs":
          if (!shellFailedRef.current) api.ssh.sendInput(sessionId, "\b");
          break;
        case "pass-to-app":
          break;
        case "copy":
          copySelection();
          break;
        case "paste":
          pasteClipboard();
          break;
        case "find":
          void appPrompt("Find in terminal").then((text) => {
            if (text) searchRef.current?.findNext(text, { incremental: false, caseSensitive: false, regex: false });
          });
          break;
      }
      event.preventDefault();
      return false;
    });

    keep(
      terminal.onResize(({ cols, rows }) => {
        if (fit.suppressResizeSyncRef.current) return;
        fit.syncRemotePty(false);
        setSessionPtyDims(sessionId, cols, rows);
      }),
    );

    // A directory that the tracking passed on is typed only when it is a plain name.
    const pending = useAppStore.getState().panes[paneId]?.pendingInitialCd;
    if (pending) {
      useAppStore.getState().setPane(paneId, { pendingInitialCd: null });
      const cd = changeDirectoryInput(pending, "\r");
      if (cd) api.ssh.sendInput(sessionId, cd);
    }

    let cwdTimer: number | null = null;
    let lastCwd: string | null = null;
    const checkCwd = () => {
      cwdTimer = null;
      api.ssh.getCwd(sessionId).then(
        (dir) => {
          if (terminalRef.current !== terminal || !dir || dir === lastCwd) return;
          // Printed output chose this name; one holding control characters is never kept for a later cd.
          if (holdsControlCharacter(dir)) return;
          lastCwd = dir;
          setTerminalDirectory(paneId, sessionId, dir);
        },
        () => {},
      );
    };
    // The returned promise settles once the terminal has parsed the chunk; the shell's credit waits on it.
    const stopData = api.ssh.onData(sessionId, (chunk) => {
      if (!chunk) return;
      if (cwdTimer !== null) window.clearTimeout(cwdTimer);
      cwdTimer = window.setTimeout(checkCwd, CWD_DEBOUNCE_MS);
      return writer.write(chunk, true);
    });

    const stopShellClosed = api.ssh.onShellClosed(sessionId, () => {
      activeShellSessionIds.delete(sessionId);
      shellStartedRef.current = false;
      shellReadyRef.current = false;
      useAppStore.getState().setPane(paneId, { shellTitle: null });
      showAtBottom(true);
      if (!prefsRef.current.autoreconnect) {
        void writer.write(SESSION_CLOSED_LINE);
        return;
      }
      const attempt = getReconnectAttempts(paneId);
      if (attempt >= RECONNECT_LIMIT) {
        void writer.write(reconnectFailedLine());
        setReconnectAttempts(paneId, 0);
        return;
      }
      void writer.write(reconnectingLine(attempt));
      if (reconnectTimerRef.current !== null) window.clearTimeout(reconnectTimerRef.current);
      reconnectTimerRef.current = window.setTimeout(() => {
        reconnectTimerRef.current = null;
        const { pane, host, setPane } = hostOfPane(paneId);
        if (!pane || !host) return;
        setReconnectAttempts(paneId, attempt + 1);
        // The ended session's connection is let go rather than left logged in behind the new one.
        if (pane.sessionId) void disconnectPaneSession(paneId, pane, () => {});
        setPane(paneId, { sessionId: null, status: "idle", errorMsg: undefined });
        void connectPaneToHost(paneId, host, setPane);
      }, reconnectDelayMs(attempt));
    });

    // Fit triggers.
    const onResize = () => {
      fit.scheduleFit(true);
      if (trailingTimerRef.current !== null) window.clearTimeout(trailingTimerRef.current);
      trailingTimerRef.current = window.setTimeout(() => {
        trailingTimerRef.current = null;
        fit.scheduleFit(true, true);
        fit.scheduleFinalFitRetries();
      }, TRAILING_FIT_DELAY_MS);
    };
    const sizeObserver = new ResizeObserver(onResize);
    sizeObserver.observe(element);
    window.addEventListener("resize", onResize);
    const stopWindowResized = api.app.onWindowResized(() => {
      if (trailingTimerRef.current !== null) window.clearTimeout(trailingTimerRef.current);
      trailingTimerRef.current = null;
      fit.scheduleFit(true, true);
      fit.scheduleFinalFitRetries();
    });
    const onVisibility = () => {
      if (document.visibilityState === "visible") fit.scheduleFit(true);
    };
    document.addEventListener("visibilitychange", onVisibility);
    const ratioQuery = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    const onRatio = () => fit.scheduleFit(true, true);
    ratioQuery.addEventListener("change", onRatio);
    let cancelVisibleFit: (() => void) | null = null;
    const visibleObserver = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting && e.intersectionRatio >= VISIBLE_SHARE)) return;
        cancelVisibleFit?.();
        cancelVisibleFit = afterTwoFrames(() => fit.scheduleFit(true));
      },
      { threshold: VISIBLE_SHARE },
    );
    visibleObserver.observe(element);

    sessionLocalWriters.set(sessionId, (text) => void writer.write(text, true));

    return () => {
      fit.resetFitState();
      cancelVisibleFit?.();
      for (const ref of [trailingTimerRef, reconnectTimerRef]) {
        if (ref.current !== null) window.clearTimeout(ref.current);
        ref.current = null;
      }
      shellStartedRef.current = false;
      shellReadyRef.current = false;
      shellFailedRef.current = false;
      sizeObserver.disconnect();
      visibleObserver.disconnect();
      window.removeEventListener("resize", onResize);
      document.removeEventListener("visibilitychange", onVisibility);
      ratioQuery.removeEventListener("change", onRatio);
      stopWindowResized();
      stopData();
      stopShellClosed();
      stopClipboardShortcut();
      for (const d of disposables) d.dispose();
      if (cwdTimer !== null) window.clearTimeout(cwdTimer);
      if (sessionLocalWriters.get(sessionId)) sessionLocalWriters.delete(sessionId);
      sessionScreenReaders.delete(sessionId);
      if (useAppStore.getState().panes[paneId]) useAppStore.getState().setPane(paneId, { shellTitle: null });
      try {
        if (joinerRef.current !== null) terminal.deregisterCharacterJoiner(joinerRef.current);
      } catch {
        // the terminal may already have dropped it
      }
      // Output still unparsed gives its credit back: the shell outlives this terminal.
      writer.dispose();
      writerRef.current = null;
      webglRef.current = null;
      serializeRef.current = null;
      try {
        terminal.dispose();
      } catch (error) {
        debugLog("terminal", "dispose failed", { paneId, sessionId, error: String(error) });
      }
      terminalRef.current = null;
      fitRef.current = null;
      searchRef.current = null;
      joinerRef.current = null;
    };
  }, [sessionId, paneId, fit, copySelection, pasteClipboard, showAtBottom]);

  // Starting the shell once the session is connected.
  useEffect(() => {
    if (!isConnected) {
      activeShellSessionIds.delete(sessionId);
      shellStartedRef.current = false;
      shellReadyRef.current = false;
      return;
    }
    const terminal = terminalRef.current;
    if (!terminal) return;
    const api = gateway();
    if (activeShellSessionIds.has(sessionId)) {
      shellStartedRef.current = true;
      shellReadyRef.current = true;
      debugLog("terminal", "reused live shell after remount", { paneId, sessionId });
      fit.scheduleFit(true, true);
      if (isPaneFocusedRef.current) terminal.focus();
      return;
    }

    let cancelFrames: (() => void) | null = null;
    const start = () => {
      if (shellStartedRef.current) return;
      shellStartedRef.current = true;
      shellFailedRef.current = false;
      cancelFrames = afterTwoFrames(() => void run());
    };
    const run = async () => {
      if (terminalRef.current !== terminal) return;
      fit.syncFit();
      const element = hostRef.current;
      const size = element ? clientSize(element) : { width: terminal.cols * 8, height: terminal.rows * 16 };
      const { pane, host } = hostOfPane(paneId);
      const prefs = prefsRef.current;
      const endsBefore = watchSessionShell(sessionId);
      let failure: string | null = null;
      try {
        const reply = await api.ssh.shell({
          sessionId,
          cols: terminal.cols,
          rows: terminal.rows,
          width: size.width,
          height: size.height,
          termEnv: prefs.terminalEmulationType,
          localShellPath: prefs.localShellPath || undefined,
          agentForwarding: host?.agentForwarding ?? false,
          environmentVariables: host?.environmentVariables?.length ? host.environmentVariables : undefined,
        });
        if (reply && "error" in reply && reply.error) failure = reply.error;
      } catch (error) {
        failure = typeof error === "string" ? error : error instanceof Error ? error.message : "Shell start failed.";
      }
      if (terminalRef.current !== terminal) return;
      if (failure !== null) {
        debugLog("terminal", "shell start failed", { paneId, sessionId, error: failure });
        shellStartedRef.current = false;
        shellFailedRef.current = true;
        void writerRef.current?.write(shellStartFailedLine(failure));
        return;
      }
      // The shell ended before its start was confirmed: its end has already been reported.
      if (shellEndCount(sessionId) !== endsBefore || !shellStartedRef.current) return;
      activeShellSessionIds.add(sessionId);
      shellReadyRef.current = true;
      setReconnectAttempts(paneId, 0);
      debugLog("terminal", "shell started", { paneId, sessionId, cols: terminal.cols, rows: terminal.rows });
      const snippet = host?.startupSnippet?.trim();
      if (snippet) api.ssh.sendInput(sessionId, snippet + "\r");
      fit.scheduleFit(true, false);
      const path = pane?.workspacePath?.trim();
      if (path) {
        const cd = changeDirectoryInput(path, "\n");
        if (cd) api.ssh.sendInput(sessionId, cd);
      }
      terminal.focus();
    };
    startShellRef.current = start;
    start();
    return () => {
      cancelFrames?.();
      startShellRef.current = () => {};
    };
  }, [isConnected, paneId, sessionId, fit]);

  // Focus: fit and focus the terminal once the pane's layout has settled.
  useEffect(() => {
    if (!isPaneFocused) return;
    return afterTwoFrames(() => {
      fit.scheduleFit(true);
      terminalRef.current?.focus();
    });
  }, [isPaneFocused, fit]);

  // Preference changes reach every open terminal at once, and again when the chosen font has loaded.
  const prefsGeneration = useRef(0);
  useEffect(() => {
    const terminal = terminalRef.current;
    if (!terminal) return;
    const generation = ++prefsGeneration.current;
    const apply = () => {
      if (terminalRef.current !== terminal) return;
      applyTerminalOptions(terminal, prefs);
      redrawTerminal(terminal, webglRef.current);
      fit.scheduleFit(true, true);
    };
    apply();
    const family = prefs.fontFamily.split(",")[0].trim();
    document.fonts
      ?.load(`${prefs.fontSize}px ${family}`)
      .then(() => {
        if (generation === prefsGeneration.current) apply();
      })
      .catch(() => {});
  }, [prefs, fit]);

  // The open menu closes on Escape and on a pointer press outside the panel.
  useEffect(() => {
    if (!contextMenu) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setContextMenu(null);
    };
    const onPointer = (e: PointerEvent) => {
      if (hostRef.current?.contains(e.target as Node)) return;
      setContextMenu(null);
      gateway().terminal.setActive(null);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, [contextMenu]);

  const onContextMenu = (e: React.MouseEvent<HTMLDivElement>) => {
    e.preventDefault();
    const element = hostRef.current;
    gateway().terminal.setActive(sessionId);
    terminalRef.current?.focus();
    if (prefsRef.current.rightClickPaste) {
      pasteClipboard();
      return;
    }
    if (!element) return;
    const rect = element.getBoundingClientRect();
    setContextMenu(
      contextMenuPosition({ x: e.clientX, y: e.clientY }, { left: rect.left, top: rect.top, width: rect.width, height: rect.height }),
    );
  };

  const onMouseDown = (e: React.MouseEvent<HTMLDivElement>) => {
    if (contextMenu && !menuRef.current?.contains(e.target as Node)) setContextMenu(null);
    gateway().terminal.setActive(sessionId);
    if (e.button === 0) terminalRef.current?.focus();
  };

  const onFocus = () => gateway().terminal.setActive(sessionId);
  const onBlur = (e: React.FocusEvent<HTMLDivElement>) => {
    if (!hostRef.current?.contains(e.relatedTarget as Node | null)) gateway().terminal.setActive(null);
  };

  // The terminal keeps the keyboard after a menu action, so a shortcut can follow it.
  const menuAction = (action: () => void) => () => {
    setContextMenu(null);
    action();
    terminalRef.current?.focus();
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
          ref={menuRef}
          x={contextMenu.x}
          y={contextMenu.y}
          onCopy={menuAction(copySelection)}
          onPaste={menuAction(pasteClipboard)}
          onSelectAll={menuAction(() => terminalRef.current?.selectAll())}
        />
      )}
      {!atBottom && (
        <ScrollToBottomButton
          onClick={() => {
            terminalRef.current?.scrollToBottom();
            showAtBottom(true);
          }}
        />
      )}
    </div>
  );
}

export default TerminalPanel;
