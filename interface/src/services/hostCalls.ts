// The host functions the interface calls, by their permission names. Every call to a host facility goes
// through here, so the payload shapes live in one place.

import { getInternals, type NativeInternals } from "../platform/internals";

export type Invoke = NativeInternals["invoke"];

// The one application window; the window facility's functions act on it.
export const MAIN_WINDOW_LABEL = "main";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  // The host's handle of the checked update, passed back to download it.
  rid?: number;
  [extra: string]: unknown;
}

export interface HttpRequestConfig {
  method: string;
  url: string;
  headers: [string, string][];
  // Standard base64 of the request body, or null for none.
  data: string | null;
}

export interface HttpResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

export interface HttpBodyChunk {
  // Standard base64 of the bytes read; empty at the end.
  b64: string;
  done: boolean;
}

export interface HostCalls {
  minimizeWindow(): Promise<void>;
  toggleMaximizeWindow(): Promise<void>;
  closeWindow(): Promise<void>;
  startDragging(): Promise<void>;
  openUrl(url: string): Promise<void>;
  checkUpdate(): Promise<UpdateInfo | null>;
  downloadAndInstallUpdate(update: UpdateInfo): Promise<void>;
  restartProcess(): Promise<void>;
  httpFetch(config: HttpRequestConfig): Promise<number>;
  httpSend(rid: number): Promise<HttpResponseHead>;
  httpReadBody(rid: number): Promise<HttpBodyChunk>;
  httpCancel(rid: number): Promise<void>;
  httpCancelBody(rid: number): Promise<void>;
}

function hostFunction(facility: string, fn: string): string {
  return `plugin:${facility}|${fn}`;
}

export function createHostCalls(invoke: Invoke): HostCalls {
  const onWindow = (fn: string) => invoke<void>(hostFunction("window", fn), { label: MAIN_WINDOW_LABEL });
  return {
    minimizeWindow: () => onWindow("minimize"),
    toggleMaximizeWindow: () => onWindow("toggle_maximize"),
    closeWindow: () => onWindow("close"),
    startDragging: () => onWindow("start_dragging"),
    openUrl: (url) => invoke<void>(hostFunction("opener", "open_url"), { url }),
    checkUpdate: () => invoke<UpdateInfo | null>(hostFunction("updater", "check"), {}),
    downloadAndInstallUpdate: (update) =>
      invoke<void>(hostFunction("updater", "download_and_install"), update.rid === undefined ? {} : { rid: update.rid }),
    restartProcess: () => invoke<void>(hostFunction("process", "restart"), {}),
    httpFetch: (config) => invoke<number>(hostFunction("http", "fetch"), { clientConfig: config }),
    httpSend: (rid) => invoke<HttpResponseHead>(hostFunction("http", "fetch_send"), { rid }),
    httpReadBody: (rid) => invoke<HttpBodyChunk>(hostFunction("http", "fetch_read_body"), { rid }),
    httpCancel: (rid) => invoke<void>(hostFunction("http", "fetch_cancel"), { rid }),
    httpCancelBody: (rid) => invoke<void>(hostFunction("http", "fetch_cancel_body"), { rid }),
  };
}

// The host calls of the running page, or null outside the native host.
export function pageHostCalls(): HostCalls | null {
  const internals = getInternals();
  return internals ? createHostCalls(internals.invoke.bind(internals)) : null;
}
