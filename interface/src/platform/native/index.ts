// The native overlay of the gateway: inside the desktop host, `patchNativeApi` replaces the substitute's
// namespaces that the backend serves with calls of its commands, host functions and global events. Each
// namespace lives in a file of its own beside this one. What runs over the overlay (the AI runtime, drag
// regions, the update flow) is installed by the page's entry.

import { createHostFunctions, type HostFunctions } from "../hostFunctions";
import { getInternals, type NativeInternals } from "../internals";
import type {
  AccountApi,
  AiKeysApi,
  AppApi,
  CredsApi,
  HostsApi,
  PluginsApi,
  SftpApi,
  SshApi,
  TesmoroApi,
  UpdateService,
  WindowApi,
} from "../../types/api";
import { nativeAccount, nativeAiKeys } from "./account";
import { nativeCreds, nativeHosts } from "./hosts";
import { nativePlugins } from "./plugins";
import { listenBridge } from "./shared";
import { nativeSftp } from "./sftp";
import { nativeSsh } from "./ssh";
import { nativeUtil, type NativeUtil } from "./util";
import { nativeApp, nativeWindow } from "./window";

export { listenBridge } from "./shared";

export function isNative(): boolean {
  return getInternals() !== undefined;
}

export interface NativeNamespaces {
  hosts: HostsApi;
  creds: CredsApi;
  window: WindowApi;
  app: Pick<AppApi, "onShortcut" | "checkForUpdates" | "onUpdateStatus">;
  ssh: SshApi;
  sftp: SftpApi;
  account: AccountApi;
  aiKeys: AiKeysApi;
  plugins: PluginsApi;
  util: NativeUtil;
  _ping: () => Promise<string>;
}

export function createNativeNamespaces(
  internals: NativeInternals,
  host: HostFunctions,
  updates: UpdateService,
): NativeNamespaces {
  const call = <T>(cmd: string, payload?: Record<string, unknown>) => internals.invoke<T>(cmd, payload);
  const listen = <T>(event: string, handler: (payload: T) => void) => listenBridge<T>(internals, event, handler);
  return {
    hosts: nativeHosts(call),
    creds: nativeCreds(call),
    window: nativeWindow(host),
    app: nativeApp(listen, updates),
    ssh: nativeSsh(internals, call, listen),
    sftp: nativeSftp(call, listen),
    account: nativeAccount(call),
    aiKeys: nativeAiKeys(call),
    plugins: nativePlugins(call),
    util: nativeUtil(call, host),
    _ping: () => call("ping"),
  };
}

// Lays the native namespaces over an existing gateway object, leaving the substitute's other methods live.
export function overlayGateway(api: TesmoroApi, native: NativeNamespaces): void {
  api.hosts = native.hosts;
  api.creds = native.creds;
  api.window = native.window;
  if (api.app) Object.assign(api.app, native.app);
  api.ssh = native.ssh;
  api.sftp = native.sftp;
  api.account = native.account;
  api.aiKeys = native.aiKeys;
  api.plugins = native.plugins;
  if (api.util) Object.assign(api.util, native.util);
  api._ping = native._ping;
}

let overlayInstalled = false;

// Installs the overlay once per page; true when it is in place, false outside the native host or before
// the substitute exists.
export function patchNativeApi(updates: UpdateService): boolean {
  const internals = getInternals();
  if (!internals || !window.api) return false;
  if (overlayInstalled) return true;
  const host = createHostFunctions(internals.invoke.bind(internals));
  overlayGateway(window.api, createNativeNamespaces(internals, host, updates));
  overlayInstalled = true;
  return true;
}
