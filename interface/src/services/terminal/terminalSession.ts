// The live terminal of a mounted terminal pane: an xterm.js terminal in the pane's element, bound to the
// shell of one session. It starts the shell once the session is connected, feeds it keys, parses its output,
// keeps the grid fitted, follows the working directory, rings the bell and reconnects after the shell ends.
// The shell, its output history and the live-shell mark outlive it (sessionState): a new one built for the
// same session replays the history and takes the running shell over.
//
// It knows the pane only through `TerminalSessionHost`, which the action that creates it supplies.

import { Terminal, type IDisposable } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { SerializeAddon } from "@xterm/addon-serialize";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { WebglAddon } from "@xterm/addon-webgl";
import { TerminalFitEngine, TRAILING_FIT_DELAY_MS } from "../../lib/terminal/fitEngine";
import { terminalKeyAction } from "../../lib/terminal/keys";
import { jetbrainsMonoLigatureJoiner } from "../../lib/terminal/ligatures";
import { OutputWriter } from "../../lib/terminal/outputWriter";
import type { TerminalPreferences } from "../../lib/terminal/preferences";
import { promptDrawing } from "../../lib/terminal/promptDraw";
import {
  RECONNECT_LIMIT,
  SESSION_CLOSED_LINE,
  reconnectDelayMs,
  reconnectFailedLine,
  reconnectingLine,
  shellStartFailedLine,
} from "../../lib/terminal/reconnect";
import { skipEmptySelectionRedraws } from "../../lib/terminal/selectionRedraw";
import { changeDirectoryInput, holdsControlCharacter, plainScreenText } from "../../lib/terminal/shellText";
import { gateway } from "../../platform/gateway";
import type { TesmoroApi, Unsubscribe } from "../../types/api";
import type { Host } from "../../types/host";
import { appPrompt } from "../appDialog";
import { debugLog } from "../debugLog";
import { ringBell } from "./bell";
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
} from "./sessionState";
import { applyTerminalOptions, terminalOptionsFor } from "./terminalPreferences";

// What the session needs of its pane, answered at the moment it asks.
export interface TerminalSessionHost {
  prefs(): TerminalPreferences;
  // The pane's folder to open the shell in, and its host (absent for a local shell).
  shellPlace(): { workspacePath?: string | null; host?: Host };
  // A folder handed over by the directory tracking, to be typed once; taking it clears it.
  takePendingDirectory(): string | null;
  setShellTitle(title: string | null): void;
  directoryChanged(path: string): void;
  atBottomChanged(atBottom: boolean): void;
  // Called when reconnect attempt `attempt` (counted from 0) is due; counting it is the host's part.
  reconnect(attempt: number): void;
}

// Watches on what the session passes on: the output it records for replay (its shell's output and its own
// lines) and each new grid size.
export interface TerminalTap {
  output?(text: string): void;
  sizeChanged?(cols: number, rows: number): void;
}

const CWD_DEBOUNCE_MS = 600;
const SCREEN_READER_HISTORY_LINES = 200;
const VISIBLE_SHARE = 0.1;
// What a container hidden from the user carries (background tabs, the inactive workspace layer).
const HIDDEN_FROM_USER = '[aria-hidden="true"]';

const userAgent = () => (typeof navigator === "undefined" ? "" : navigator.userAgent);
const isMac = () => /Mac|Macintosh/.test(userAgent());
const isLinux = () => /linux/i.test(userAgent());

export function afterTwoFrames(cb: () => void): () => void {
  let second = 0;
  const first = window.requestAnimationFrame(() => {
    second = window.requestAnimationFrame(cb);
  });
  return () => {
    window.cancelAnimationFrame(first);
    if (second) window.cancelAnimationFrame(second);
  };
}

function clientSize(element: HTMLElement): { width: number; height: number } {
  return { width: Math.floor(element.clientWidth), height: Math.floor(element.clientHeight) };
}

function redrawTerminal(terminal: Terminal, webgl: WebglAddon | null): void {
  try {
    webgl?.clearTextureAtlas();
  } catch {
    // a renderer that lost its context redraws without an atlas
  }
  terminal.refresh(0, terminal.rows - 1);
}

function newTerminal(prefs: TerminalPreferences): Terminal {
  return new Terminal({
    ...terminalOptionsFor(prefs),
    lineHeight: 1.0,
    letterSpacing: 0,
    allowProposedApi: true,
    rescaleOverlappingGlyphs: true,
    macOptionIsMeta: isMac(),
    scrollback: prefs.scrollbackLines,
  });
}

export class TerminalSession {
  readonly terminal: Terminal;
  private readonly api: TesmoroApi;
  private readonly fitAddon = new FitAddon();
  private readonly search = new SearchAddon();
  private readonly serialize = new SerializeAddon();
  private webgl: WebglAddon | null = null;
  // Draws a small parsed write at once after a quiet frame (null: the terminal draws at its frames only).
  private drawParsed: ((units: number) => void) | null = null;
  private readonly writer: OutputWriter;
  private readonly fitEngine: TerminalFitEngine;
  private readonly joiner: number;
  private readonly taps = new Set<TerminalTap>();
  private readonly stops: Array<() => void> = [];
  private shellStarted = false;
  private shellReady = false;
  // A failed start is shown in the terminal; Enter then tries again.
  private shellFailed = false;
  private connected = false;
  private cancelStart: (() => void) | null = null;
  private reconnectTimer: number | null = null;
  private trailingTimer: number | null = null;
  private cwdTimer: number | null = null;
  private lastCwd: string | null = null;
  private prefsGeneration = 0;
  private atBottom = true;
  private disposed = false;

  constructor(
    private readonly element: HTMLElement,
    readonly paneId: string,
    readonly sessionId: string,
    private readonly host: TerminalSessionHost,
  ) {
    this.api = gateway();
    watchShellEnds(this.api.ssh);
    this.terminal = newTerminal(host.prefs());
    this.fitEngine = this.newFitEngine();
    this.writer = this.newWriter();
    this.joiner = this.openTerminal();
    this.replayHistory();
    this.listenToTerminal();
    this.listenToShell();
    this.watchSize();
    this.typePendingDirectory();
  }

  // Watches what the session passes on, until the returned function is called or the session ends.
  addTap(tap: TerminalTap): Unsubscribe {
    this.taps.add(tap);
    return () => this.taps.delete(tap);
  }

  private outputSeen(text: string): void {
    appendReplayBuffer(this.sessionId, text);
    for (const tap of this.taps) tap.output?.(text);
  }

  private sizeChanged(cols: number, rows: number): void {
    setSessionPtyDims(this.sessionId, cols, rows);
    for (const tap of this.taps) tap.sizeChanged?.(cols, rows);
  }

  private log(message: string, data: Record<string, unknown> = {}): void {
    debugLog("terminal", message, { paneId: this.paneId, sessionId: this.sessionId, ...data });
  }

  private newFitEngine(): TerminalFitEngine {
    return new TerminalFitEngine(
      {
        measure: () => (this.disposed ? null : clientSize(this.element)),
        grid: () => (this.disposed ? null : { cols: this.terminal.cols, rows: this.terminal.rows }),
        fit: () => this.fitAddon.fit(),
        redrawAll: () => this.redraw(),
        shellReady: () => this.shellReady,
        sendResize: (cols, rows, width, height) => this.api.ssh.resize(this.sessionId, cols, rows, width, height),
        requestFrame: (cb) => window.requestAnimationFrame(cb),
        cancelFrame: (h) => window.cancelAnimationFrame(h),
        setTimer: (cb, ms) => window.setTimeout(cb, ms),
        clearTimer: (h) => window.clearTimeout(h),
        log: (message, data) => debugLog("terminal", message, data),
      },
      { paneId: this.paneId, sessionId: this.sessionId },
    );
  }

  private newWriter(): OutputWriter {
    return new OutputWriter(
      {
        write: (data, parsed) =>
          this.terminal.write(data, () => {
            parsed();
            this.drawParsed?.(data.length);
          }),
      },
      {
        record: (text) => this.outputSeen(text),
        onWriteError: (error) => this.log("write failed", { error: String(error) }),
        // A terminal hidden from the user (a background tab; it draws nothing then, see terminalPanel.css)
        // parses in short turns, so the visible one's echo and frames never wait behind its flood.
        yielding: () => this.element.closest(HIDDEN_FROM_USER) !== null,
      },
    );
  }

  // Loads the addons and opens the terminal in the element; answers the ligature joiner's id.
  private openTerminal(): number {
    const terminal = this.terminal;
    terminal.loadAddon(this.fitAddon);
    terminal.loadAddon(this.search);
    terminal.loadAddon(new Unicode11Addon());
    terminal.unicode.activeVersion = "11";
    terminal.loadAddon(new WebLinksAddon((_event, uri) => void this.api.util.openExternal(uri).catch(() => {})));
    terminal.open(this.element);
    skipEmptySelectionRedraws(terminal);
    this.drawParsed = promptDrawing(terminal, {
      now: () => performance.now(),
      cancelFrame: (handle) => window.cancelAnimationFrame(handle),
    });
    // The DOM renderer draws wherever the WebGL one is not used or cannot start.
    if (!isLinux()) {
      try {
        const webgl = new WebglAddon();
        webgl.onContextLoss(() => {
          if (this.webgl !== webgl) return;
          this.webgl = null;
          webgl.dispose();
          terminal.refresh(0, terminal.rows - 1);
        });
        terminal.loadAddon(webgl);
        this.webgl = webgl;
      } catch (error) {
        this.log("webgl unavailable", { error: String(error) });
      }
    }
    terminal.loadAddon(this.serialize);
    sessionScreenReaders.set(this.sessionId, ({ includeScrollback }) => {
      if (this.disposed) return "";
      const lines = includeScrollback ? SCREEN_READER_HISTORY_LINES : 0;
      return plainScreenText(this.serialize.serialize({ scrollback: lines }));
    });
    sessionLocalWriters.set(this.sessionId, (text) => void this.writer.write(text, true));
    return terminal.registerCharacterJoiner(jetbrainsMonoLigatureJoiner);
  }

  // The grid gets its real size before history is replayed, so positioned output lands on the right cells.
  private replayHistory(): void {
    this.fitEngine.syncFit();
    this.sizeChanged(this.terminal.cols, this.terminal.rows);
    const history = sessionReplayBuffer.get(this.sessionId);
    if (history) void this.writer.write(history);
  }

  private keep(disposable: IDisposable): void {
    this.stops.push(() => disposable.dispose());
  }

  private listenToTerminal(): void {
    const terminal = this.terminal;
    // The preferences, not the shell, decide the cursor shape.
    this.keep(terminal.parser.registerCsiHandler({ intermediates: " ", final: "q" }, () => true));
    this.keep(
      terminal.onData((data) => {
        if (!this.shellFailed) this.api.ssh.sendInput(this.sessionId, data);
        else if (data === "\r" && this.connected) this.startShell();
      }),
    );
    this.keep(
      terminal.onSelectionChange(() => {
        if (this.host.prefs().copyOnSelect) this.copySelection();
      }),
    );
    this.keep(
      terminal.onBell(() => {
        if (this.host.prefs().bellSound) ringBell();
      }),
    );
    this.keep(terminal.onTitleChange((title) => this.host.setShellTitle(title || null)));
    this.keep(
      terminal.onScroll(() => {
        const buffer = terminal.buffer.active;
        this.showAtBottom(buffer.viewportY >= buffer.baseY);
      }),
    );
    this.keep(
      terminal.onResize(({ cols, rows }) => {
        if (this.fitEngine.suppressResizeSync) return;
        this.fitEngine.syncRemotePty(false);
        this.sizeChanged(cols, rows);
      }),
    );
    this.stops.push(
      this.api.terminal.onClipboardShortcut((action) => {
        const a = action as { sessionId?: string; action?: string } | null;
        if (!a || a.sessionId !== this.sessionId) return;
        if (a.action === "copy") this.copySelection();
        else if (a.action === "paste") this.pasteClipboard();
      }),
    );
    terminal.attachCustomKeyEventHandler((event) => this.onKey(event));
  }

  private onKey(event: KeyboardEvent): boolean {
    if (event.type !== "keydown") return true;
    const action = terminalKeyAction(event, {
      mac: isMac(),
      backspaceBs: this.host.prefs().backspaceKey === "bs",
      hasSelection: this.terminal.hasSelection(),
    });
    switch (action) {
      case null:
        return true;
      case "backspace-bs":
        if (!this.shellFailed) this.api.ssh.sendInput(this.sessionId, "\b");
        break;
      case "pass-to-app":
        break;
      case "copy":
        this.copySelection();
        break;
      case "paste":
        this.pasteClipboard();
        break;
      case "find":
        void appPrompt("Find in terminal").then((text) => {
          if (text && !this.disposed) this.search.findNext(text, { incremental: false, caseSensitive: false, regex: false });
        });
        break;
    }
    event.preventDefault();
    return false;
  }

  // The terminal reports a scroll for every line that output adds at the bottom: only a change of the answer
  // is passed on, or a flood would queue an update per line.
  private showAtBottom(bottom: boolean): void {
    if (this.atBottom === bottom) return;
    this.atBottom = bottom;
    this.host.atBottomChanged(bottom);
  }

  private listenToShell(): void {
    // The returned promise settles once the terminal has parsed the chunk; the shell's credit waits on it.
    this.stops.push(
      this.api.ssh.onData(this.sessionId, (chunk) => {
        if (!chunk) return;
        if (this.cwdTimer !== null) window.clearTimeout(this.cwdTimer);
        this.cwdTimer = window.setTimeout(() => this.checkCwd(), CWD_DEBOUNCE_MS);
        return this.writer.write(chunk, true);
      }),
    );
    this.stops.push(this.api.ssh.onShellClosed(this.sessionId, () => this.shellClosed()));
  }

  private checkCwd(): void {
    this.cwdTimer = null;
    this.api.ssh.getCwd(this.sessionId).then(
      (dir) => {
        if (this.disposed || !dir || dir === this.lastCwd) return;
        // Printed output chose this name; one holding control characters is never kept for a later cd.
        if (holdsControlCharacter(dir)) return;
        this.lastCwd = dir;
        this.host.directoryChanged(dir);
      },
      () => {},
    );
  }

  private shellClosed(): void {
    activeShellSessionIds.delete(this.sessionId);
    this.shellStarted = false;
    this.shellReady = false;
    this.host.setShellTitle(null);
    this.showAtBottom(true);
    if (!this.host.prefs().autoreconnect) {
      void this.writer.write(SESSION_CLOSED_LINE);
      return;
    }
    const attempt = getReconnectAttempts(this.paneId);
    if (attempt >= RECONNECT_LIMIT) {
      void this.writer.write(reconnectFailedLine());
      setReconnectAttempts(this.paneId, 0);
      return;
    }
    void this.writer.write(reconnectingLine(attempt));
    if (this.reconnectTimer !== null) window.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = window.setTimeout(() => {
      this.reconnectTimer = null;
      this.host.reconnect(attempt);
    }, reconnectDelayMs(attempt));
  }

  private watchSize(): void {
    const fit = this.fitEngine;
    const onResize = () => {
      fit.scheduleFit(true);
      if (this.trailingTimer !== null) window.clearTimeout(this.trailingTimer);
      this.trailingTimer = window.setTimeout(() => {
        this.trailingTimer = null;
        fit.scheduleFit(true, true);
        fit.scheduleFinalFitRetries();
      }, TRAILING_FIT_DELAY_MS);
    };
    const sizeObserver = new ResizeObserver(onResize);
    sizeObserver.observe(this.element);
    window.addEventListener("resize", onResize);
    const stopWindowResized = this.api.app.onWindowResized(() => {
      if (this.trailingTimer !== null) window.clearTimeout(this.trailingTimer);
      this.trailingTimer = null;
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
    visibleObserver.observe(this.element);
    this.stops.push(() => {
      cancelVisibleFit?.();
      sizeObserver.disconnect();
      visibleObserver.disconnect();
      window.removeEventListener("resize", onResize);
      document.removeEventListener("visibilitychange", onVisibility);
      ratioQuery.removeEventListener("change", onRatio);
      stopWindowResized();
    });
  }

  // A directory that the tracking passed on is typed only when it is a plain name.
  private typePendingDirectory(): void {
    const pending = this.host.takePendingDirectory();
    const cd = pending ? changeDirectoryInput(pending, "\r") : null;
    if (cd) this.api.ssh.sendInput(this.sessionId, cd);
  }

  // Follows the session's connection: once connected the shell starts, or the running one is taken over.
  setConnected(connected: boolean, paneFocused: boolean): void {
    this.cancelStart?.();
    this.cancelStart = null;
    if (this.disposed) return;
    this.connected = connected;
    if (!connected) {
      activeShellSessionIds.delete(this.sessionId);
      this.shellStarted = false;
      this.shellReady = false;
      return;
    }
    if (activeShellSessionIds.has(this.sessionId)) {
      this.shellStarted = true;
      this.shellReady = true;
      this.log("reused live shell after remount");
      this.fitEngine.scheduleFit(true, true);
      if (paneFocused) this.terminal.focus();
      return;
    }
    this.startShell();
  }

  private startShell(): void {
    if (this.shellStarted || this.disposed) return;
    this.shellStarted = true;
    this.shellFailed = false;
    this.cancelStart = afterTwoFrames(() => void this.runShell());
  }

  private async runShell(): Promise<void> {
    if (this.disposed) return;
    const terminal = this.terminal;
    this.fitEngine.syncFit();
    const size = clientSize(this.element);
    const { workspacePath, host } = this.host.shellPlace();
    const prefs = this.host.prefs();
    const endsBefore = watchSessionShell(this.sessionId);
    let failure: string | null = null;
    try {
      const reply = await this.api.ssh.shell({
        sessionId: this.sessionId,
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
    if (this.disposed) return;
    if (failure !== null) {
      this.log("shell start failed", { error: failure });
      this.shellStarted = false;
      this.shellFailed = true;
      void this.writer.write(shellStartFailedLine(failure));
      return;
    }
    // The shell ended before its start was confirmed: its end has already been reported.
    if (shellEndCount(this.sessionId) !== endsBefore || !this.shellStarted) return;
    activeShellSessionIds.add(this.sessionId);
    this.shellReady = true;
    setReconnectAttempts(this.paneId, 0);
    this.log("shell started", { cols: terminal.cols, rows: terminal.rows });
    const snippet = host?.startupSnippet?.trim();
    if (snippet) this.api.ssh.sendInput(this.sessionId, snippet + "\r");
    this.fitEngine.scheduleFit(true, false);
    const cd = workspacePath?.trim() ? changeDirectoryInput(workspacePath.trim(), "\n") : null;
    if (cd) this.api.ssh.sendInput(this.sessionId, cd);
    terminal.focus();
  }

  // Fits and focuses the terminal once the pane's layout has settled; answers the cancel.
  focusWhenSettled(): () => void {
    return afterTwoFrames(() => {
      if (this.disposed) return;
      this.fitEngine.scheduleFit(true);
      this.terminal.focus();
    });
  }

  // New preferences apply at once, and again when the chosen font has loaded.
  applyPreferences(prefs: TerminalPreferences): void {
    if (this.disposed) return;
    const generation = ++this.prefsGeneration;
    const apply = () => {
      if (this.disposed) return;
      applyTerminalOptions(this.terminal, prefs);
      this.redraw();
      this.fitEngine.scheduleFit(true, true);
    };
    apply();
    const family = prefs.fontFamily.split(",")[0].trim();
    document.fonts
      ?.load(`${prefs.fontSize}px ${family}`)
      .then(() => {
        if (generation === this.prefsGeneration) apply();
      })
      .catch(() => {});
  }

  private redraw(): void {
    redrawTerminal(this.terminal, this.webgl);
  }

  copySelection(): void {
    if (this.disposed || !this.terminal.hasSelection()) return;
    const text = this.terminal.getSelection();
    const clipboard = this.api.clipboard ?? navigator.clipboard;
    void Promise.resolve()
      .then(() => clipboard.writeText(text))
      .catch(() => {});
  }

  pasteClipboard(): void {
    const clipboard = this.api.clipboard ?? navigator.clipboard;
    void Promise.resolve()
      .then(() => clipboard.readText())
      .then((text) => {
        if (text && !this.disposed) this.terminal.paste(text);
      })
      .catch(() => {});
  }

  selectAll(): void {
    if (!this.disposed) this.terminal.selectAll();
  }

  focus(): void {
    if (!this.disposed) this.terminal.focus();
  }

  scrollToBottom(): void {
    if (this.disposed) return;
    this.terminal.scrollToBottom();
    this.showAtBottom(true);
  }

  // Output still unparsed gives its credit back: the shell outlives this terminal.
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.fitEngine.resetFitState();
    this.cancelStart?.();
    for (const timer of [this.trailingTimer, this.reconnectTimer, this.cwdTimer]) {
      if (timer !== null) window.clearTimeout(timer);
    }
    for (const stop of this.stops) stop();
    this.taps.clear();
    if (sessionLocalWriters.get(this.sessionId)) sessionLocalWriters.delete(this.sessionId);
    sessionScreenReaders.delete(this.sessionId);
    this.host.setShellTitle(null);
    try {
      this.terminal.deregisterCharacterJoiner(this.joiner);
    } catch {
      // the terminal may already have dropped it
    }
    this.writer.dispose();
    this.webgl = null;
    try {
      this.terminal.dispose();
    } catch (error) {
      this.log("dispose failed", { error: String(error) });
    }
  }
}
