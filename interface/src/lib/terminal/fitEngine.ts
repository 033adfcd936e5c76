// The fit engine of a terminal panel: keeps the cell grid equal to the element's space and the remote
// pseudo-terminal equal to the grid, fitting at most once per frame and never losing a forced size push.
// It sees the page only through `FitEnvironment`, so its rules run under test without a browser.

export const TRAILING_FIT_DELAY_MS = 180;
export const FINAL_FIT_RETRY_DELAYS_MS: readonly number[] = [80, 240, 520, 900, 1400];

export interface Grid {
  cols: number;
  rows: number;
}

export interface FitEnvironment {
  // The element's client size, floored; null when there is no element.
  measure(): { width: number; height: number } | null;
  // The live terminal's grid; null when there is none (no terminal or no fit addon).
  grid(): Grid | null;
  // Fits the grid to the element at once.
  fit(): void;
  // Clears the glyph atlas and redraws every row.
  redrawAll(): void;
  shellReady(): boolean;
  sendResize(cols: number, rows: number, width: number, height: number): void;
  requestFrame(cb: () => void): number;
  cancelFrame(handle: number): void;
  setTimer(cb: () => void, ms: number): number;
  clearTimer(handle: number): void;
  log(message: string, data: Record<string, unknown>): void;
}

interface LastFit {
  width: number;
  height: number;
  cols: number;
  rows: number;
}

const MIN_SIZE_PX = 2;

export class TerminalFitEngine {
  private lastFit: LastFit | null = null;
  private lastSentGrid: Grid | null = null;
  private pendingForceSync = false;
  private pendingNotifyRemote = false;
  private frame: number | null = null;
  private retries: number[] = [];
  // Set while the engine's own fit runs, so the terminal's resize handler leaves the push to the engine.
  suppressResizeSync = false;

  constructor(
    private readonly env: FitEnvironment,
    private readonly ids: { paneId: string; sessionId: string },
  ) {}

  syncFit(): boolean {
    const size = this.env.measure();
    if (!size || !this.env.grid() || size.width <= MIN_SIZE_PX || size.height <= MIN_SIZE_PX) return false;
    this.env.fit();
    const grid = this.env.grid()!;
    this.lastFit = { width: size.width, height: size.height, cols: grid.cols, rows: grid.rows };
    return true;
  }

  syncRemotePty(force = false): void {
    const size = this.env.measure();
    const grid = this.env.grid();
    if (!size || !grid || !this.env.shellReady()) return;
    const sent = this.lastSentGrid;
    if (!force && sent && sent.cols === grid.cols && sent.rows === grid.rows) return;
    this.lastSentGrid = { cols: grid.cols, rows: grid.rows };
    this.env.sendResize(grid.cols, grid.rows, size.width, size.height);
  }

  scheduleFit(notifyRemote = false, forceSync = false): void {
    if (!this.env.measure() || !this.env.grid()) return;
    if (forceSync) this.pendingForceSync = true;
    if (notifyRemote) this.pendingNotifyRemote = true;
    if (this.frame !== null) this.env.cancelFrame(this.frame);
    this.frame = this.env.requestFrame(() => {
      this.frame = null;
      this.runScheduledFit(notifyRemote);
    });
  }

  private runScheduledFit(notifyArg: boolean): void {
    const size = this.env.measure();
    if (!size || !this.env.grid() || size.width <= MIN_SIZE_PX || size.height <= MIN_SIZE_PX) return;
    const force = this.pendingForceSync;
    const notify = this.pendingNotifyRemote || notifyArg;
    this.pendingForceSync = false;
    this.pendingNotifyRemote = false;
    const last = this.lastFit;
    const sizeChanged = !last || last.width !== size.width || last.height !== size.height;
    if (!sizeChanged && !force) return;
    if (sizeChanged) {
      this.suppressResizeSync = true;
      try {
        this.env.fit();
      } finally {
        this.suppressResizeSync = false;
      }
    }
    if (force) this.env.redrawAll();
    const grid = this.env.grid()!;
    const changed =
      !last || sizeChanged || last.cols !== grid.cols || last.rows !== grid.rows;
    this.lastFit = { width: size.width, height: size.height, cols: grid.cols, rows: grid.rows };
    this.env.log(notify ? "fit+resize" : "fit", {
      ...this.ids,
      width: size.width,
      height: size.height,
      cols: grid.cols,
      rows: grid.rows,
      forceSync: force,
    });
    if (!notify || !this.env.shellReady()) return;
    if (!changed && !force) return;
    this.syncRemotePty(force);
  }

  scheduleFinalFitRetries(): void {
    this.cancelRetries();
    this.retries = FINAL_FIT_RETRY_DELAYS_MS.map((ms) => this.env.setTimer(() => this.scheduleFit(true, true), ms));
  }

  resetFitState(): void {
    if (this.frame !== null) this.env.cancelFrame(this.frame);
    this.frame = null;
    this.cancelRetries();
    this.pendingForceSync = false;
    this.pendingNotifyRemote = false;
    this.suppressResizeSync = false;
    this.lastFit = null;
    this.lastSentGrid = null;
  }

  private cancelRetries(): void {
    for (const t of this.retries) this.env.clearTimer(t);
    this.retries = [];
  }
}
