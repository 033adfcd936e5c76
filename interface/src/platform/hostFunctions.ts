// Typed wrappers of the host functions the interface uses: window operations, the opener, the updater and the
// process restart. Each rejects with the host's plain failure text. Their names and payloads live here alone.

import { requireInternals } from "./host";
import { getInternals, type NativeInternals } from "./internals";

export type HostInvoke = NativeInternals["invoke"];

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string;
  body: string;
}

// The host functions over one command call: the page's internals, or a test's recorder.
export function createHostFunctions(invoke: HostInvoke) {
  const hostCall = <T>(facility: string, fn: string, payload: Record<string, unknown> = {}): Promise<T> =>
    invoke<T>(`plugin:${facility}|${fn}`, payload);
  return {
    window: {
      minimize: (): Promise<void> => hostCall("window", "minimize"),
      toggleMaximize: (): Promise<void> => hostCall("window", "toggle_maximize"),
      close: (): Promise<void> => hostCall("window", "close"),
      startDragging: (): Promise<void> => hostCall("window", "start_dragging"),
      isMaximized: (): Promise<boolean> => hostCall("window", "is_maximized"),
    },
    // Opens an http, https, mailto or tel address with the system's default handler.
    openUrl: (url: string): Promise<void> => hostCall("opener", "open_url", { url }),
    updater: {
      // The newer version the update feed offers, or null when this one is current.
      check: (): Promise<UpdateInfo | null> => hostCall("updater", "check"),
      // Downloads the offer of the last check, verifies its signature and installs it.
      downloadAndInstall: (): Promise<void> => hostCall("updater", "download_and_install"),
    },
    // Starts the program anew (after an installed update); this page ends with the old process.
    restart: (): Promise<void> => hostCall("process", "restart"),
    path: {
      // The user's download folder: XDG's when it lies inside the home folder, else ~/Downloads. It may not
      // exist yet.
      downloadDir: (): Promise<string> => hostCall("path", "resolve_directory", { directory: "download" }),
    },
    drop: {
      // The local paths of the files and folders of the drag over the window, or of the last drop once it
      // has ended (the desktop host's webview hands the page no path of its own).
      localPaths: (): Promise<string[]> => hostCall("drop", "local_paths"),
    },
  };
}

export type HostFunctions = ReturnType<typeof createHostFunctions>;

// The host functions of the running page, or null outside the native host.
export function pageHostFunctions(): HostFunctions | null {
  const internals = getInternals();
  return internals ? createHostFunctions(internals.invoke.bind(internals)) : null;
}

const page = createHostFunctions(<T,>(cmd: string, payload?: unknown) => requireInternals().invoke<T>(cmd, payload));

export function openUrl(url: string): Promise<void> {
  return page.openUrl(url);
}

export const hostPaths = page.path;
