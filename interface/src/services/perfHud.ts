// The performance overlay: frame rate, frame times, jank, long tasks and heap, measured from the webview's
// real frame cadence and written into one plain element once per second. Loaded only on demand.

import type { PerfHudHandle } from "../types/perfHud";

export type { PerfHudHandle };

// Length of one measuring window, in ms.
const WINDOW_MS = 1000;
// A frame longer than this missed the 60 Hz deadline, in ms.
const JANK_FRAME_MS = 16.7;
const LABEL_WIDTH = 6;
const BYTES_PER_MB = 1048576;

const PANEL_STYLE: Partial<CSSStyleDeclaration> = {
  position: "fixed",
  top: "8px",
  left: "8px",
  zIndex: "2147483647",
  pointerEvents: "none",
  font: "11px/1.45 ui-monospace, 'JetBrains Mono', monospace",
  color: "#b9f3fb",
  background: "rgba(9, 10, 12, 0.82)",
  border: "1px solid rgba(56, 217, 236, 0.28)",
  borderRadius: "8px",
  padding: "6px 9px",
  minWidth: "172px",
  boxShadow: "0 4px 16px rgba(0, 0, 0, 0.4)",
  whiteSpace: "pre",
};

export interface FrameWindow {
  frames: number;
  sum: number;
  worst: number;
  janky: number;
  elapsedMs: number;
  longTasks: number | null;
  heapUsedBytes: number | null;
}

function line(label: string, value: string): string {
  return label.padEnd(LABEL_WIDTH, " ") + value;
}

// The overlay's lines and border colour for one measuring window.
export function summarizeWindow(w: FrameWindow): { text: string; border: string } {
  const fps = w.frames / (w.elapsedMs / 1000);
  const average = w.frames > 0 ? w.sum / w.frames : 0;
  const jank = w.frames > 0 ? (w.janky / w.frames) * 100 : 0;
  const lines = [
    line("fps", String(Math.round(fps))),
    line("frame", `${average.toFixed(1)} / ${Math.round(w.worst)} ms`),
    line("jank", `${Math.round(jank)}%`),
  ];
  if (w.longTasks !== null) lines.push(line("long", `${w.longTasks}/s`));
  if (w.heapUsedBytes !== null) lines.push(line("heap", `${Math.round(w.heapUsedBytes / BYTES_PER_MB)} MB`));
  const border =
    fps >= 55 ? "rgba(56, 217, 236, 0.28)" : fps >= 40 ? "rgba(245, 191, 66, 0.6)" : "rgba(255, 95, 87, 0.7)";
  return { text: lines.join("\n"), border };
}

function heapUsed(): number | null {
  const memory = (performance as Performance & { memory?: { usedJSHeapSize?: number } }).memory;
  return typeof memory?.usedJSHeapSize === "number" ? memory.usedJSHeapSize : null;
}

function observeLongTasks(onEntries: (count: number) => void): PerformanceObserver | null {
  try {
    if (typeof PerformanceObserver === "undefined") return null;
    if (!PerformanceObserver.supportedEntryTypes?.includes("longtask")) return null;
    const observer = new PerformanceObserver((list) => onEntries(list.getEntries().length));
    observer.observe({ entryTypes: ["longtask"] });
    return observer;
  } catch {
    return null;
  }
}

export function installPerfHud(): PerfHudHandle {
  if (window.__perfHud) return window.__perfHud;

  const panel = document.createElement("div");
  panel.className = "perf-hud";
  panel.setAttribute("aria-hidden", "true");
  Object.assign(panel.style, PANEL_STYLE);
  document.body.appendChild(panel);

  let longTasks = 0;
  const observer = observeLongTasks((count) => (longTasks += count));

  let windowStart = performance.now();
  let previous = windowStart;
  let frames = 0;
  let sum = 0;
  let worst = 0;
  let janky = 0;
  let frameRequest = 0;

  const onFrame = (now: number) => {
    const dt = now - previous;
    previous = now;
    frames += 1;
    sum += dt;
    if (dt > worst) worst = dt;
    if (dt > JANK_FRAME_MS) janky += 1;
    if (now - windowStart >= WINDOW_MS) {
      const { text, border } = summarizeWindow({
        frames,
        sum,
        worst,
        janky,
        elapsedMs: now - windowStart,
        longTasks: observer ? longTasks : null,
        heapUsedBytes: heapUsed(),
      });
      panel.textContent = text;
      panel.style.borderColor = border;
      frames = sum = worst = janky = longTasks = 0;
      windowStart = now;
    }
    frameRequest = requestAnimationFrame(onFrame);
  };
  frameRequest = requestAnimationFrame(onFrame);

  const handle: PerfHudHandle = {
    toggle() {
      panel.style.display = panel.style.display === "none" ? "" : "none";
    },
    stop() {
      cancelAnimationFrame(frameRequest);
      observer?.disconnect();
      panel.remove();
      if (window.__perfHud === handle) delete window.__perfHud;
    },
  };
  window.__perfHud = handle;
  return handle;
}
