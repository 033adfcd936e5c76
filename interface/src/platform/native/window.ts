// The native overlay's window and application namespaces: host functions of the window and the update check.

import type { HostFunctions } from "../hostFunctions";
import type { AppApi, UpdateService, WindowApi } from "../../types/api";
import type { Listen } from "./shared";

export function nativeWindow(host: HostFunctions): WindowApi {
  return {
  minimize: () => host.window.minimize(),
  toggleMaximize: () => host.window.toggleMaximize(),
  close: () => host.window.close(),
};
}

export function nativeApp(listen: Listen, updates: UpdateService): Pick<AppApi, "onShortcut" | "checkForUpdates" | "onUpdateStatus"> {
  return {
  onShortcut: (cb) => listen("shortcut", cb),
  checkForUpdates: () => {
    void updates.checkForUpdates();
  },
  onUpdateStatus: (cb) => updates.onUpdateStatus(cb),
};
}
