// The local substitute of the gateway: a complete `window.api` served by the page alone. Outside the native
// host it is the whole gateway (pretend data in page storage, fixed answers); inside it the native overlay
// replaces most namespaces and the rest keep these answers. Each namespace lives in a file beside this one.

import { isNative } from "../native";
import type { TesmoroApi, UpdateStatus } from "../../types/api";
import type { MockEnvironment } from "./environment";
import { substituteAccount } from "./account";
import { substituteAi, substituteAiRuntime } from "./ai";
import { substituteApp, substituteClipboard, substituteLog, substituteTerminal, substituteWindow } from "./page";
import { substitutePlugins } from "./plugins";
import { substituteSftp, substituteSsh } from "./sessions";
import { substituteAiKeys, substituteCreds, substituteHosts } from "./stores";
import { substituteUtil } from "./util";

export * from "./environment";

export function createBrowserApiMock(env: MockEnvironment): TesmoroApi {
  return {
    hosts: substituteHosts(env.storage),
    creds: substituteCreds(),
    ssh: substituteSsh(),
    sftp: substituteSftp(),
    plugins: substitutePlugins(),
    util: substituteUtil(env),
    account: substituteAccount(env.storage),
    aiKeys: substituteAiKeys(),
    ai: substituteAi(),
    aiRuntime: substituteAiRuntime(),
    window: substituteWindow(),
    clipboard: substituteClipboard(env),
    terminal: substituteTerminal(),
    app: substituteApp(env),
    log: substituteLog(),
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
