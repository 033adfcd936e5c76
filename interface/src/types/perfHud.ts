// The handle of the performance overlay, as the page's global keeps it.

export interface PerfHudHandle {
  toggle(): void;
  stop(): void;
}
