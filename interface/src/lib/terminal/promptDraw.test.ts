import { describe, expect, it } from "vitest";
import { PROMPT_DRAW_UNITS, promptDrawing } from "./promptDraw";

// A terminal with xterm's render debouncer: refresh() asks for a frame, a frame or _innerRefresh draws.
function fakeTerminal() {
  const drawn: string[] = [];
  const listeners: (() => void)[] = [];
  let nextFrame = 1;
  const debouncer = {
    _animationFrame: undefined as number | undefined,
    _innerRefresh() {
      this._animationFrame = undefined;
      drawn.push("now");
      for (const l of listeners) l();
    },
  };
  const terminal = {
    _core: { _renderService: { _renderDebouncer: debouncer } },
    onRender(listener: () => void) {
      listeners.push(listener);
      return { dispose: () => {} };
    },
  };
  const refresh = () => (debouncer._animationFrame ??= nextFrame++);
  const frame = () => {
    if (debouncer._animationFrame === undefined) return;
    debouncer._animationFrame = undefined;
    drawn.push("frame");
    for (const l of listeners) l();
  };
  return { terminal, debouncer, drawn, refresh, frame };
}

describe("prompt drawing", () => {
  it("draws a small write at once after a quiet frame, and leaves floods and missing internals to the frames", () => {
    const t = fakeTerminal();
    let now = 1000;
    const cancelled: number[] = [];
    const parsed = promptDrawing(t.terminal, { now: () => now, cancelFrame: (h) => void cancelled.push(h) })!;
    expect(parsed).not.toBeNull();

    t.refresh();
    parsed(1); // an echo on a quiet terminal: drawn now, its frame given up
    expect(t.drawn).toEqual(["now"]);
    expect(cancelled).toEqual([1]);

    now += 5;
    t.refresh();
    parsed(1); // within a frame of the last drawing: waits
    t.frame();
    now += 100;
    t.refresh();
    parsed(PROMPT_DRAW_UNITS + 1); // a large write: waits
    t.frame();
    now += 100;
    parsed(1); // nothing asked to be drawn
    expect(t.drawn).toEqual(["now", "frame", "frame"]);
    expect(cancelled).toEqual([1]);

    now += 100;
    t.refresh();
    t.debouncer._innerRefresh = () => {
      throw new Error("renderer failed");
    };
    expect(() => parsed(1)).not.toThrow(); // xterm's write loop goes on

    const bare = { onRender: () => ({ dispose: () => {} }) };
    expect(promptDrawing(bare, { now: () => now, cancelFrame: () => {} })).toBeNull();
  });
});
