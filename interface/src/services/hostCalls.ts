// The host functions the gateway calls, by their permission names: window operations, the opener, the
// updater and the process restart. Every such call goes through here, so the payload shapes live in one place.

import { getInternals, type NativeInternals } from "../platform/internals";

export type Invoke = NativeInternals["invoke"];

// The offer of the update feed; download_and_install installs the offer of the last check.
export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export interface HostCalls {
  minimizeWindow(): Promise<void>;
  toggleMaximizeWindow(): Promise<void>;
  closeWindow(): Promise<void>;
  startDragging(): Promise<void>;
  openUrl(url: string): Promise<void>;
  checkUpdate(): Promise<UpdateInfo | null>;
  downloadAndInstallUpdate(): Promise<void>;
  restartProcess(): Promise<void>;
}

function hostFunction(facility: string, fn: string): string {
  return `plugin:${facility}|${fn}`;
}

export function createHostCalls(invoke: Invoke): HostCalls {
  const onWindow = (fn: string) => invoke<void>(hostFunction("window", fn), {});
  return {
    minimizeWindow: () => onWindow("minimize"),
    toggleMaximizeWindow: () => onWindow("toggle_maximize"),
    closeWindow: () => onWindow("close"),
    startDragging: () => onWindow("start_dragging"),
    openUrl: (url) => invoke<void>(hostFunction("opener", "open_url"), { url }),
    checkUpdate: () => invoke<UpdateInfo | null>(hostFunction("updater", "check"), {}),
    downloadAndInstallUpdate: () => invoke<void>(hostFunction("updater", "download_and_install"), {}),
    restartProcess: () => invoke<void>(hostFunction("process", "restart"), {}),
  };
}

// The host calls of the running page, or null outside the native host.
export function pageHostCalls(): HostCalls | null {
  const internals = getInternals();
  return internals ? createHostCalls(internals.invoke.bind(internals)) : null;
}
