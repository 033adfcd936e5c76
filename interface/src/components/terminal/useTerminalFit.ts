// The panel's fit engine as a hook: one `TerminalFitEngine` per mounted panel and session, bound to the
// panel's element, its terminal and addons, and the page's frames and timers.

import { useEffect, useMemo, useRef, type MutableRefObject, type RefObject } from "react";
import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";
import type { WebglAddon } from "@xterm/addon-webgl";
import { TerminalFitEngine } from "../../lib/terminal/fitEngine";
import { debugLog } from "../../services/debugLog";
import { gateway } from "../../platform/gateway";

export interface TerminalFitRefs {
  element: RefObject<HTMLDivElement | null>;
  terminal: MutableRefObject<Terminal | null>;
  fit: MutableRefObject<FitAddon | null>;
  webgl: MutableRefObject<WebglAddon | null>;
  shellReady: MutableRefObject<boolean>;
}

export interface TerminalFit {
  syncFit(): boolean;
  syncRemotePty(force?: boolean): void;
  scheduleFit(notifyRemote?: boolean, forceSync?: boolean): void;
  scheduleFinalFitRetries(): void;
  suppressResizeSyncRef: { readonly current: boolean };
  resetFitState(): void;
}

export function clientSize(element: HTMLElement): { width: number; height: number } {
  return { width: Math.floor(element.clientWidth), height: Math.floor(element.clientHeight) };
}

export function redrawTerminal(terminal: Terminal, webgl: WebglAddon | null): void {
  try {
    webgl?.clearTextureAtlas();
  } catch {
    // a renderer that lost its context redraws without an atlas
  }
  terminal.refresh(0, terminal.rows - 1);
}

export function useTerminalFit(refs: TerminalFitRefs, sessionId: string, paneId: string): TerminalFit {
  const refsRef = useRef(refs);
  refsRef.current = refs;
  const sessionRef = useRef(sessionId);
  sessionRef.current = sessionId;

  const engine = useMemo(
    () =>
      new TerminalFitEngine(
        {
          measure: () => {
            const el = refsRef.current.element.current;
            return el ? clientSize(el) : null;
          },
          grid: () => {
            const t = refsRef.current.terminal.current;
            return t && refsRef.current.fit.current ? { cols: t.cols, rows: t.rows } : null;
          },
          fit: () => refsRef.current.fit.current?.fit(),
          redrawAll: () => {
            const t = refsRef.current.terminal.current;
            if (t) redrawTerminal(t, refsRef.current.webgl.current);
          },
          shellReady: () => refsRef.current.shellReady.current,
          sendResize: (cols, rows, width, height) => gateway().ssh.resize(sessionRef.current, cols, rows, width, height),
          requestFrame: (cb) => window.requestAnimationFrame(cb),
          cancelFrame: (h) => window.cancelAnimationFrame(h),
          setTimer: (cb, ms) => window.setTimeout(cb, ms),
          clearTimer: (h) => window.clearTimeout(h),
          log: (message, data) => debugLog("terminal", message, data),
        },
        { paneId, sessionId },
      ),
    [paneId, sessionId],
  );

  useEffect(() => () => engine.resetFitState(), [engine]);

  return useMemo(
    () => ({
      syncFit: () => engine.syncFit(),
      syncRemotePty: (force?: boolean) => engine.syncRemotePty(force),
      scheduleFit: (notify?: boolean, force?: boolean) => engine.scheduleFit(notify, force),
      scheduleFinalFitRetries: () => engine.scheduleFinalFitRetries(),
      suppressResizeSyncRef: {
        get current() {
          return engine.suppressResizeSync;
        },
      },
      resetFitState: () => engine.resetFitState(),
    }),
    [engine],
  );
}
