// The embedded browser's host calls: the child webview commands, the framing check and the navigation event.
// The browser pane calls these directly, not through the gateway, and never waits for them: every command is
// sent and forgotten, its rejection dropped.

import { openUrl } from "./hostFunctions";
import { getInternals } from "./internals";

export const NAVIGATED_EVENT = "browser:navigated";

export interface ViewRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface NavigationPayload {
  label: string;
  url: string;
}

// Whether the page runs inside a host that answers commands.
export function inNativeHost(): boolean {
  return getInternals() !== undefined;
}

function call(cmd: string, payload: Record<string, unknown>): void {
  const internals = getInternals();
  if (!internals) return;
  internals.invoke(cmd, payload).catch(() => {});
}

export const childViews = {
  create: (label: string, url: string, r: ViewRect) =>
    call("browser_create", { label, url, x: r.x, y: r.y, width: r.width, height: r.height }),
  setBounds: (label: string, r: ViewRect) =>
    call("browser_set_bounds", { label, x: r.x, y: r.y, width: r.width, height: r.height }),
  navigate: (label: string, url: string) => call("browser_navigate", { label, url }),
  back: (label: string) => call("browser_back", { label }),
  forward: (label: string) => call("browser_forward", { label }),
  reload: (label: string) => call("browser_reload", { label }),
  stop: (label: string) => call("browser_stop", { label }),
  show: (label: string, visible: boolean) => call("browser_show", { label, visible }),
  close: (label: string) => call("browser_close", { label }),
};

// Whether the site lets itself be shown in a frame; rejects when the host cannot ask.
export function canFrame(url: string): Promise<boolean> {
  const internals = getInternals();
  if (!internals) return Promise.reject(new Error("no host"));
  return internals.invoke<boolean>("browser_can_frame", { url });
}

// Every child view's navigations; returns the function that stops listening.
export function onNavigated(handler: (payload: NavigationPayload) => void): () => void {
  const internals = getInternals();
  if (!internals) return () => {};
  let stopped = false;
  let unlisten: (() => void) | null = null;
  void internals.listen<NavigationPayload>(NAVIGATED_EVENT, (p) => {
    if (!stopped) handler(p);
  }).then((u) => {
    if (stopped) u();
    else unlisten = u;
  });
  return () => {
    stopped = true;
    unlisten?.();
  };
}

// Opens the address in the system's browser; a refusal is dropped.
export function openInSystemBrowser(url: string): void {
  if (!inNativeHost()) return;
  openUrl(url).catch(() => {});
}
