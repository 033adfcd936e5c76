// The native overlay of the gateway: inside the desktop host, `patchNativeApi` replaces the substitute's
// namespaces that the backend serves with calls of its commands, host functions and global events.

import { arrayBufferToBase64 } from "./lib/base64";
import { createHostFunctions, type HostFunctions } from "./platform/host_functions";
import { getInternals, type NativeInternals } from "./platform/internals";
import { installDragRegions } from "./services/dragRegions";
import { installAiRuntime } from "./services/ai/aiRuntime";
import { hostFetch } from "./platform/http";
import * as pageUpdates from "./services/updateService";
import type { UpdateService } from "./services/updateService";
import type {
  AccountApi,
  AiKeysApi,
  AppApi,
  CredsApi,
  HostsApi,
  PluginsApi,
  SftpApi,
  SftpProgress,
  SshApi,
  TesmoroApi,
  Unsubscribe,
  UtilApi,
  WindowApi,
} from "./types/api";

export function isNative(): boolean {
  return getInternals() !== undefined;
}

// Subscribes to a global event at once, although the host sets the listener up asynchronously: an
// unsubscribe made before the set-up finishes stops the listener as soon as it exists.
export function listenBridge<T>(internals: NativeInternals, event: string, handler: (payload: T) => void): Unsubscribe {
  let cancelled = false;
  let stop: (() => void) | null = null;
  internals
    .listen<T>(event, (payload) => {
      if (!cancelled) handler(payload);
    })
    .then(
      (unlisten) => {
        if (cancelled) unlisten();
        else stop = unlisten;
      },
      () => {},
    );
  return () => {
    cancelled = true;
    if (stop) {
      stop();
      stop = null;
    }
  };
}

// Drops members whose value is undefined, so the backend reads those optional fields as absent.
function defined<T extends Record<string, unknown>>(record: T): Partial<T> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(record)) if (value !== undefined) out[key] = value;
  return out as Partial<T>;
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
  util: Pick<UtilApi, "openExternal" | "homeDir" | "localUsername" | "sshKeys" | "getAppVersion">;
  _ping: () => Promise<string>;
}

export function createNativeNamespaces(
  internals: NativeInternals,
  host: HostFunctions,
  updates: UpdateService,
): NativeNamespaces {
  const call = <T>(cmd: string, payload?: Record<string, unknown>) => internals.invoke<T>(cmd, payload);
  const listen = <T>(event: string, handler: (payload: T) => void) => listenBridge<T>(internals, event, handler);

  const sshDataSubs = new Map<string, Set<(chunk: string) => void>>();
  const subscribeData = (sessionId: string, cb: (chunk: string) => void): Unsubscribe => {
    let set = sshDataSubs.get(sessionId);
    if (!set) sshDataSubs.set(sessionId, (set = new Set()));
    const subscribed = set;
    subscribed.add(cb);
    return () => {
      subscribed.delete(cb);
    };
  };

  const sftpArgs = (cmd: string, args: Record<string, unknown>) => call<never>(cmd, { args: defined(args) });

  return {
    hosts: {
      load: () => call("hosts_load"),
      save: (hosts) => call("hosts_save", { hosts }),
    },
    creds: {
      get: (id) => call("creds_get", { id }),
      set: (id, cred) => call("creds_set", { id, cred }),
    },
    window: {
      minimize: () => host.window.minimize(),
      toggleMaximize: () => host.window.toggleMaximize(),
      close: () => host.window.close(),
    },
    app: {
      onShortcut: (cb) => listen("shortcut", cb),
      checkForUpdates: () => {
        void updates.checkForUpdates();
      },
      onUpdateStatus: (cb) => updates.onUpdateStatus(cb),
    },
    ssh: {
      connect: (opts) => call("ssh_connect", { args: opts }),
      disconnect: (sessionId) => call("ssh_disconnect", { sessionId }),
      exec: (opts) => call("ssh_exec", { args: opts }),
      execTool: (opts) => call("ssh_exec_tool", { args: opts }),
      shell: (opts) => {
        const channel = internals.createChannel<string>();
        channel.onmessage = (message) => {
          const set = sshDataSubs.get(opts.sessionId);
          if (!set) return;
          for (const cb of [...set]) cb(message);
        };
        return call("ssh_shell", { args: opts, onData: channel });
      },
      onData: subscribeData,
      listenData: subscribeData,
      sendInput: (sessionId, data) => {
        void call("ssh_input", { args: { sessionId, data } });
      },
      resize: (sessionId, cols, rows, width, height) => {
        void call("ssh_resize", { args: defined({ sessionId, cols, rows, width, height }) });
      },
      onClosed: (cb) => listen("ssh:closed", cb),
      onShellClosed: (sessionId, cb) =>
        listen<string>("ssh:shellClosed", (payload) => {
          if (payload === sessionId) cb();
        }),
      removeListeners: (sessionId) => {
        sshDataSubs.delete(sessionId);
      },
      getCwd: (sessionId) => call("ssh_get_cwd", { sessionId }),
      disposeShell: (sessionId) => call("ssh_dispose_shell", { sessionId }),
    },
    sftp: {
      connect: (opts) => call("sftp_connect", { args: opts }),
      disconnect: (sessionId) => call("sftp_disconnect", { sessionId }),
      attachToSsh: (sessionId) => call("sftp_attach", { sessionId }),
      detachFromSsh: (sessionId) => call("sftp_detach", { sessionId }),
      list: (sessionId, remotePath) => sftpArgs("sftp_list", { sessionId, remotePath }),
      upload: (sessionId, localPath, remotePath, transferId) =>
        sftpArgs("sftp_upload", { sessionId, localPath, remotePath, transferId }),
      download: (sessionId, remotePath, localPath, transferId) =>
        sftpArgs("sftp_download", { sessionId, remotePath, localPath, transferId }),
      onProgress: (cb) => listen<SftpProgress>("sftp:progress", cb),
      readFile: (sessionId, remotePath) => sftpArgs("sftp_read_file", { sessionId, remotePath }),
      readFileBase64: (sessionId, remotePath) => sftpArgs("sftp_read_file_base64", { sessionId, remotePath }),
      writeFileBase64: (sessionId, remotePath, base64) =>
        sftpArgs("sftp_write_file_base64", { sessionId, remotePath, base64 }),
      mkdir: (sessionId, remotePath) => sftpArgs("sftp_mkdir", { sessionId, remotePath }),
      createFile: (sessionId, remotePath) => sftpArgs("sftp_create_file", { sessionId, remotePath }),
      move: (sessionId, sourcePath, destinationPath) =>
        sftpArgs("sftp_move", { sessionId, sourcePath, destinationPath }),
      writeFile: (sessionId, remotePath, content) => sftpArgs("sftp_write_file", { sessionId, remotePath, content }),
      delete: (sessionId, remotePath, isDir) => sftpArgs("sftp_delete", { sessionId, remotePath, isDir }),
      onClosed: (cb) => listen("sftp:closed", cb),
    },
    account: {
      status: () => call("account_status"),
      setApiBaseUrl: (url) => call("account_set_api_base_url", { args: { url } }),
      register: (email, password, username) => call("account_register", { args: { email, password, username } }),
      login: (emailOrUsername, password) => call("account_login", { args: { email: emailOrUsername, password } }),
      logout: () => call("account_logout"),
      changePassword: (currentPassword, newPassword, preferences) =>
        call("account_change_password", { args: { currentPassword, newPassword, preferences } }),
      deleteAccount: (password) => call("account_delete_account", { args: { password } }),
      wsUrl: () => call("account_ws_url"),
      pull: () => call("account_pull"),
      push: (preferences) => call("account_push", { args: { preferences } }),
      verifyEmail: (code) => call("account_verify_email", { args: { code } }),
      resendVerification: () => call("account_resend_verification"),
    },
    aiKeys: {
      get: (provider) => call("ai_keys_get", { provider }),
      set: (provider, key) => call("ai_keys_set", { provider, key }),
    },
    plugins: {
      list: () => call("plugins_list"),
      install: (filePath) => call("plugins_install", { filePath }),
      installFromBuffer: (data, fileName) =>
        call("plugins_install_from_buffer", { args: defined({ dataB64: arrayBufferToBase64(data), fileName }) }),
      uninstall: (pluginId) => call("plugins_uninstall", { pluginId }),
      toggle: (pluginId, enabled) => call("plugins_toggle", { pluginId, enabled }),
      readCode: (pluginId) => call("plugins_read_code", { pluginId }),
      getFilePath: () => "",
      execViaSftp: (opts) => call("plugins_exec_via_sftp", { args: opts }),
    },
    util: {
      openExternal: (url) => host.openUrl(url),
      homeDir: () => call("util_home_dir"),
      localUsername: () => call("util_local_username"),
      sshKeys: () => call("util_ssh_keys"),
      getAppVersion: () => call("util_app_version"),
    },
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
export function patchNativeApi(): boolean {
  const internals = getInternals();
  if (!internals || !window.api) return false;
  if (overlayInstalled) return true;
  const host = createHostFunctions(internals.invoke.bind(internals));
  overlayGateway(window.api, createNativeNamespaces(internals, host, pageUpdates));
  // Last: the runtime reads keys through the native namespaces and fetches through the host.
  installAiRuntime(window.api, hostFetch);
  installDragRegions(document, {
    startDragging: () => host.window.startDragging(),
    toggleMaximize: () => host.window.toggleMaximize(),
  });
  overlayInstalled = true;
  return true;
}
