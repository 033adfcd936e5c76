// xterm draws what it has parsed at the page's next animation frame. For a terminal that has drawn nothing for a
// frame, such as a keystroke's echo after a pause, that wait is most of the time until the key shows; this
// draws a small write's rows as soon as they are parsed instead. Output that keeps coming keeps the frame
// pacing: large writes, and writes within a frame of the last drawing, wait for the frame as before.
// A terminal without the expected internals is left as it is.

import { xtermRenderService } from "./xtermInternals";

// Writes up to this many UTF-16 units are drawn at once after a quiet frame.
export const PROMPT_DRAW_UNITS = 4096;
const FRAME_MS = 1000 / 60;

interface RenderDebouncer {
  _animationFrame?: number;
  _innerRefresh(): void;
}

interface DrawingTerminal {
  onRender(listener: () => void): { dispose(): void };
}

export interface PromptDrawClock {
  now(): number;
  cancelFrame(handle: number): void;
}

// Returns what to call once a write of `units` has been parsed, or null when the terminal lacks the internals.
export function promptDrawing(terminal: DrawingTerminal, clock: PromptDrawClock): ((units: number) => void) | null {
  const debouncer = xtermRenderService(terminal)?._renderDebouncer as RenderDebouncer | undefined;
  if (typeof debouncer?._innerRefresh !== "function") return null;
  let lastDrawn = -Infinity;
  terminal.onRender(() => {
    lastDrawn = clock.now();
  });
  return (units) => {
    const frame = debouncer._animationFrame;
    if (frame === undefined || units > PROMPT_DRAW_UNITS || clock.now() - lastDrawn < FRAME_MS) return;
    clock.cancelFrame(frame);
    try {
      debouncer._innerRefresh();
    } catch {
      // This runs inside xterm's write loop, which must go on parsing; a drawing that failed is redone at the
      // next refresh, as one in a frame would be.
    }
  };
}
