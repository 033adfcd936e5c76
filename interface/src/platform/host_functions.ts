// Typed wrappers of the host functions the interface uses: window operations, the opener, the updater and the
// process restart. Each rejects with the host's plain failure text.

import { requireInternals } from "./host";

function hostCall<T>(facility: string, fn: string, payload: Record<string, unknown> = {}): Promise<T> {
  return requireInternals().invoke<T>(`plugin:${facility}|${fn}`, payload);
}

export const hostWindow = {
  minimize: (): Promise<void> => hostCall("window", "minimize"),
  toggleMaximize: (): Promise<void> => hostCall("window", "toggle_maximize"),
  close: (): Promise<void> => hostCall("window", "close"),
  startDragging: (): Promise<void> => hostCall("window", "start_dragging"),
  isMaximized: (): Promise<boolean> => hostCall("window", "is_maximized"),
};

// Opens an http, https, mailto or tel address with the system's default handler.
export function openUrl(url: string): Promise<void> {
  return hostCall("opener", "open_url", { url });
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

export const hostUpdater = {
  // The newer version the update feed offers, or null when this one is current.
  check: (): Promise<UpdateInfo | null> => hostCall("updater", "check"),
  // Downloads the offer of the last check, verifies its signature and installs it.
  downloadAndInstall: (): Promise<void> => hostCall("updater", "download_and_install"),
};

// Starts the program anew (after an installed update); this page ends with the old process.
export function restartApp(): Promise<void> {
  return hostCall("process", "restart");
}
