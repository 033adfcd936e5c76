import { describe, expect, it } from "vitest";
import { FINAL_FIT_RETRY_DELAYS_MS, TerminalFitEngine, type FitEnvironment } from "./fitEngine";

// A page of one element whose grid follows its size at 8 x 16 px cells, with frames and timers run by hand.
function fakePage() {
  const page = {
    width: 800,
    height: 480,
    cols: 80,
    rows: 24,
    ready: true,
    fits: 0,
    redraws: 0,
    resizes: [] as [number, number, number, number][],
    frames: new Map<number, () => void>(),
    timers: new Map<number, { cb: () => void; ms: number }>(),
    next: 1,
  };
  const env: FitEnvironment = {
    measure: () => ({ width: page.width, height: page.height }),
    grid: () => ({ cols: page.cols, rows: page.rows }),
    fit: () => {
      page.fits++;
      page.cols = Math.floor(page.width / 8);
      page.rows = Math.floor(page.height / 16);
    },
    redrawAll: () => void page.redraws++,
    shellReady: () => page.ready,
    sendResize: (c, r, w, h) => void page.resizes.push([c, r, w, h]),
    requestFrame: (cb) => (page.frames.set(page.next, cb), page.next++),
    cancelFrame: (h) => void page.frames.delete(h),
    setTimer: (cb, ms) => (page.timers.set(page.next, { cb, ms }), page.next++),
    clearTimer: (h) => void page.timers.delete(h),
    log: () => {},
  };
  const runFrames = () => {
    const due = [...page.frames.values()];
    page.frames.clear();
    due.forEach((cb) => cb());
  };
  const engine = new TerminalFitEngine(env, { paneId: "p", sessionId: "s" });
  return { page, engine, runFrames };
}

describe("terminal fit engine", () => {
  it("pushes the size during a drag only when the grid changes, once per frame", () => {
    const { page, engine, runFrames } = fakePage();
    engine.syncFit();
    engine.syncRemotePty();
    for (const width of [801, 803, 805, 807, 808, 812, 816, 817]) {
      page.width = width;
      engine.scheduleFit(true);
      engine.scheduleFit(true);
      runFrames();
    }
    expect(page.fits).toBe(1 + 8);
    expect(page.resizes.map(([c]) => c)).toEqual([100, 101, 102]);
  });

  it("keeps a forced push asked for in a frame that a later, unforced request replaced", () => {
    const { page, engine, runFrames } = fakePage();
    engine.syncFit();
    engine.scheduleFit(true, true);
    engine.scheduleFit(false, false);
    runFrames();
    expect(page.resizes).toEqual([[100, 30, 800, 480]]);
    expect(page.redraws).toBe(1);
  });

  it("does nothing for an unchanged size without force", () => {
    const { page, engine, runFrames } = fakePage();
    engine.syncFit();
    engine.scheduleFit(true);
    runFrames();
    expect([page.fits, page.redraws, page.resizes.length]).toEqual([1, 0, 0]);
  });

  it("waits while the element is hidden and pushes the forced size when it shows again", () => {
    const { page, engine, runFrames } = fakePage();
    engine.syncFit();
    page.width = 2;
    engine.scheduleFit(true, true);
    runFrames();
    expect(page.resizes).toEqual([]);
    expect(engine.syncFit()).toBe(false);
    page.width = 640;
    engine.scheduleFit(false);
    runFrames();
    expect(page.resizes).toEqual([[80, 30, 640, 480]]);
  });

  it("sends nothing before the shell runs, and a forced push repeats an unchanged grid", () => {
    const { page, engine, runFrames } = fakePage();
    page.ready = false;
    engine.scheduleFit(true, true);
    runFrames();
    expect(page.resizes).toEqual([]);
    page.ready = true;
    engine.syncRemotePty();
    engine.syncRemotePty();
    engine.syncRemotePty(true);
    expect(page.resizes.length).toBe(2);
  });

  it("settle retries force a push at each delay and a new series replaces the old", () => {
    const { page, engine, runFrames } = fakePage();
    engine.syncFit();
    engine.scheduleFinalFitRetries();
    engine.scheduleFinalFitRetries();
    expect([...page.timers.values()].map((t) => t.ms)).toEqual(FINAL_FIT_RETRY_DELAYS_MS);
    for (const t of [...page.timers.values()]) {
      t.cb();
      runFrames();
    }
    expect(page.resizes.length).toBe(5);
    engine.resetFitState();
    expect(page.timers.size).toBe(0);
  });
});
