// The local substitute of the gateway: a complete `window.api` served by the page alone. Outside the native
// host it is the whole gateway (pretend data in page storage, fixed answers); inside it the native overlay
// replaces most namespaces and the rest keep these answers.

import { randomId } from "./lib/randomId";
import { isNative } from "./nativeApi";
import type {
  AccountStatus,
  Host,
  HostCredentials,
  TesmoroApi,
  UpdateStatus,
  UpdateStatusListener,
  Unsubscribe,
} from "./types/api";

export const DEV_HOSTS_KEY = "tesmoro-v2-dev-hosts";
export const DEV_ACCOUNT_KEY = "tesmoro-v2-dev-account";
export const DEV_ACCOUNT_DATA_KEY = "tesmoro-v2-dev-account-data";

// The account service address the pretend account reports.
export const MOCK_API_BASE_URL = "http://127.0.0.1:8787";

export const FETCH_URL_UNAVAILABLE = "fetchUrl is only available in the Tesmoro desktop app";
export const MCP_CALL_UNAVAILABLE = "mcpCall is only available in the Tesmoro desktop app";
export const PLUGINS_UNAVAILABLE = "not available in browser";

// The notice a pretend shell prints: CR LF, the tag in yellow, the sentence, two line breaks.
export const MOCK_SHELL_NOTICE =
  "\r\n\x1b[33m[Browser mock]\x1b[0m There is no real SSH in the browser; live sessions need the Tesmoro desktop app.\r\n\r\n";

interface PageClipboard {
  readText(): Promise<string>;
  writeText(text: string): Promise<void>;
}

// What the substitute needs of the page; tests hand in their own.
export interface MockEnvironment {
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  clipboard: PageClipboard | undefined;
  openWindow(url: string): void;
  alert(message: string): void;
  console: Pick<Console, "log">;
  // Where the update-status globals live (the window in the page).
  globals: {
    __TESMORO_UPDATE_HANDLERS__?: Set<UpdateStatusListener>;
  };
}

const noop: Unsubscribe = () => {};

function readJson<T>(storage: MockEnvironment["storage"], key: string): T | null {
  const raw = storage.getItem(key);
  return raw === null ? null : (JSON.parse(raw) as T);
}

export function createBrowserApiMock(env: MockEnvironment): TesmoroApi {
  const { storage } = env;
  const credentials = new Map<string, HostCredentials>();
  const aiKeys = new Map<string, string>();
  const dataSubs = new Map<string, Set<(chunk: string) => void>>();
  const closedSubs = new Set<(sessionId: string) => void>();
  const shellClosedSubs = new Map<string, () => void>();
  const runtimeSubs = new Set<(event: unknown) => void>();

  const subscribeData = (sessionId: string, cb: (chunk: string) => void): Unsubscribe => {
    let set = dataSubs.get(sessionId);
    if (!set) dataSubs.set(sessionId, (set = new Set()));
    set.add(cb);
    return () => {
      const current = dataSubs.get(sessionId);
      if (!current) return;
      current.delete(cb);
      if (current.size === 0) dataSubs.delete(sessionId);
    };
  };

  const dropSession = (sessionId: string) => {
    dataSubs.delete(sessionId);
    shellClosedSubs.delete(sessionId);
  };

  const ok = async () => ({ ok: true as const });
  const noSsh = async () => ({ stdout: "", stderr: "Browser mock: no real SSH", code: 1 });

  return {
    hosts: {
      async load() {
        try {
          const hosts = readJson<Host[]>(storage, DEV_HOSTS_KEY);
          return Array.isArray(hosts) ? hosts : [];
        } catch {
          return [];
        }
      },
      async save(hosts) {
        storage.setItem(DEV_HOSTS_KEY, JSON.stringify(hosts));
      },
    },
    creds: {
      async get(id) {
        return credentials.get(id) ?? {};
      },
      async set(id, cred) {
        credentials.set(id, cred);
      },
    },
    ssh: {
      connect: ok,
      async disconnect(sessionId) {
        dropSession(sessionId);
        for (const cb of [...closedSubs]) cb(sessionId);
      },
      exec: noSsh,
      execTool: noSsh,
      async shell(opts) {
        queueMicrotask(() => {
          for (const cb of [...(dataSubs.get(opts.sessionId) ?? [])]) cb(MOCK_SHELL_NOTICE);
        });
        return { ok: true };
      },
      onData: subscribeData,
      listenData: subscribeData,
      sendInput() {},
      resize() {},
      onClosed(cb) {
        closedSubs.add(cb);
        return () => {
          closedSubs.delete(cb);
        };
      },
      onShellClosed(sessionId, cb) {
        shellClosedSubs.set(sessionId, cb);
        return () => {
          if (shellClosedSubs.get(sessionId) === cb) shellClosedSubs.delete(sessionId);
        };
      },
      removeListeners: dropSession,
      async getCwd() {
        return null;
      },
      async disposeShell() {
        return true;
      },
    },
    sftp: {
      connect: ok,
      async disconnect() {},
      attachToSsh: ok,
      detachFromSsh: ok,
      async list() {
        return { files: [{ name: "browser-mock.txt", type: "-", size: 0 }] };
      },
      upload: ok,
      download: ok,
      onProgress: () => noop,
      async readFile() {
        return { content: "// Browser mock file\n" };
      },
      async readFileBase64() {
        return { base64: "", size: 0 };
      },
      writeFileBase64: ok,
      mkdir: ok,
      createFile: ok,
      move: ok,
      writeFile: ok,
      delete: ok,
      onClosed: () => noop,
    },
    plugins: {
      async list() {
        return [];
      },
      async install() {
        return { success: false, error: PLUGINS_UNAVAILABLE };
      },
      async installFromBuffer() {
        return { success: false, error: PLUGINS_UNAVAILABLE };
      },
      async uninstall() {
        return { success: false, error: PLUGINS_UNAVAILABLE };
      },
      async toggle() {
        return { success: true };
      },
      async readCode() {
        return null;
      },
      getFilePath() {
        return "";
      },
      async execViaSftp() {
        return { error: PLUGINS_UNAVAILABLE };
      },
    },
    util: {
      async openExternal(url) {
        env.openWindow(url);
      },
      async homeDir() {
        return "/tmp";
      },
      async localUsername() {
        return "devuser";
      },
      async sshKeys() {
        return [];
      },
      async getAppVersion() {
        return "1.0.0-mock";
      },
      async readAgentsFile() {
        return null;
      },
      async getLinterErrors() {
        return { errors: "(browser mock: no linter)" };
      },
      async fetchUrl() {
        return { error: FETCH_URL_UNAVAILABLE };
      },
      async mcpCall() {
        return { error: MCP_CALL_UNAVAILABLE };
      },
      async getLogPath() {
        return null;
      },
      async getLogs() {
        return ["[mock] No logs in browser mode"];
      },
    },
    account: {
      async status(): Promise<AccountStatus> {
        const account = readJson<{ email?: string; username?: string }>(storage, DEV_ACCOUNT_KEY);
        return {
          loggedIn: account !== null,
          email: account?.email ?? null,
          username: account?.username ?? null,
          apiBaseUrl: MOCK_API_BASE_URL,
        };
      },
      async setApiBaseUrl(url) {
        return { ok: true, apiBaseUrl: url };
      },
      async register(email, _password, username) {
        storage.setItem(DEV_ACCOUNT_KEY, JSON.stringify({ email, username }));
        return { ok: true, email };
      },
      async login(email) {
        storage.setItem(DEV_ACCOUNT_KEY, JSON.stringify({ email }));
        return { ok: true, email };
      },
      async logout() {
        storage.removeItem(DEV_ACCOUNT_KEY);
        return { ok: true };
      },
      async changePassword() {
        return { error: "Accounts are not available in browser preview" };
      },
      async deleteAccount() {
        storage.removeItem(DEV_ACCOUNT_KEY);
        return { ok: true };
      },
      async wsUrl() {
        return null;
      },
      async pull() {
        const data = readJson<Record<string, string>>(storage, DEV_ACCOUNT_DATA_KEY);
        return data === null ? { ok: true, preferences: {}, empty: true } : { ok: true, preferences: data };
      },
      async push(preferences) {
        storage.setItem(DEV_ACCOUNT_DATA_KEY, JSON.stringify(preferences));
        return { ok: true, version: 1 };
      },
      verifyEmail: ok,
      resendVerification: ok,
    },
    aiKeys: {
      async get(provider) {
        return aiKeys.get(provider) ?? null;
      },
      async set(provider, key) {
        aiKeys.set(provider, key);
        return true;
      },
    },
    ai: {
      async fetch() {
        return { data: {} };
      },
      async fetchStream() {
        return { ok: true };
      },
      async abortStream() {},
      onStreamChunk: () => noop,
    },
    aiRuntime: {
      async startTurn() {
        return { turnId: randomId() };
      },
      abortTurn: async () => true,
      clearDiagnostics: async () => true,
      resolveTool: async () => true,
      syncConversationState: async () => true,
      migrateLegacyState: async () => true,
      async getSnapshot() {
        return { conversation: null, turns: [] };
      },
      async getDiagnostics() {
        return [];
      },
      onEvent(cb) {
        runtimeSubs.add(cb);
        return () => {
          runtimeSubs.delete(cb);
        };
      },
    },
    window: {
      async minimize() {},
      async toggleMaximize() {},
      async close() {},
    },
    clipboard: {
      async readText() {
        return env.clipboard ? env.clipboard.readText() : "";
      },
      async writeText(text) {
        if (env.clipboard) await env.clipboard.writeText(text);
        return true;
      },
    },
    terminal: {
      setActive() {},
      onClipboardShortcut: () => noop,
    },
    app: {
      onShortcut: () => noop,
      checkForUpdates() {},
      onUpdateStatus(cb) {
        const handlers = (env.globals.__TESMORO_UPDATE_HANDLERS__ ??= new Set());
        handlers.add(cb);
        return () => {
          handlers.delete(cb);
        };
      },
      installUpdate() {
        env.console.log("[Browser mock] installUpdate called");
        env.alert("Browser mock: quitAndInstall() triggered.");
      },
      onWindowResized: () => noop,
    },
    log: {
      debug() {},
      info() {},
      error() {},
    },
  };
}

// Calls every update-status callback of the substitute with the status alone.
export function triggerMockUpdate(globals: MockEnvironment["globals"], status: UpdateStatus): void {
  for (const cb of [...(globals.__TESMORO_UPDATE_HANDLERS__ ?? [])]) cb(status);
}

export function installBrowserApiMock(): void {
  if (typeof window === "undefined" || window.api) return;
  window.api = createBrowserApiMock({
    storage: window.localStorage,
    clipboard: navigator.clipboard,
    openWindow: (url) => {
      window.open(url, "_blank");
    },
    alert: (message) => window.alert(message),
    console,
    globals: window,
  });
  if (!isNative()) window.__TESMORO_BROWSER_MOCK__ = true;
  window.__TESMORO_TRIGGER_UPDATE__ = (status) => triggerMockUpdate(window, status);
}
