// The substitute's page namespaces: window, clipboard, terminal, application and log.

import type { AppApi, ClipboardApi, LogApi, TerminalApi, WindowApi } from "../../types/api";
import { noop, type MockEnvironment } from "./environment";

export function substituteWindow(): WindowApi {
  return {
  async minimize() {},
  async toggleMaximize() {},
  async close() {},
};
}

export function substituteClipboard(env: MockEnvironment): ClipboardApi {
  return {
  async readText() {
    return env.clipboard ? env.clipboard.readText() : "";
  },
  async writeText(text) {
    if (env.clipboard) await env.clipboard.writeText(text);
    return true;
  },
};
}

export function substituteTerminal(): TerminalApi {
  return {
  setActive() {},
  onClipboardShortcut: () => noop,
};
}

export function substituteApp(env: MockEnvironment): AppApi {
  return {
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
};
}

export function substituteLog(): LogApi {
  return {
  debug() {},
  info() {},
  error() {},
};
}
