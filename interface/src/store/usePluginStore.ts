// The installed plugins as the backend last listed them, and the actions that change them; every change ends
// in a refresh, which reloads the enabled plugins.

import { create } from "zustand";
import { gateway } from "../platform/gateway";
import { loadInstalledPlugins } from "../services/plugins/pluginRuntime";
import type { PluginInstallResult } from "../types/api";
import type { InstalledPluginInfo } from "../types/plugins";

export interface PluginStoreState {
  plugins: InstalledPluginInfo[];
  loading: boolean;
  refresh(): Promise<void>;
  install(filePath: string): Promise<PluginInstallResult>;
  installFromData(data: ArrayBuffer | Uint8Array, fileName?: string): Promise<PluginInstallResult>;
  uninstall(pluginId: string): Promise<void>;
  toggle(pluginId: string, enabled: boolean): Promise<void>;
}

// Folders whose manifest is not an object with a text id cannot be run, toggled or shown by name.
function usable(entry: unknown): entry is InstalledPluginInfo {
  const manifest = (entry as { manifest?: unknown } | null)?.manifest as { id?: unknown } | null | undefined;
  return typeof manifest === "object" && manifest !== null && typeof manifest.id === "string";
}

export const usePluginStore = create<PluginStoreState>()((set, get) => ({
  plugins: [],
  loading: false,
  async refresh() {
    set({ loading: true });
    const listed = await gateway().plugins.list();
    const plugins = (Array.isArray(listed) ? (listed as unknown[]) : []).filter(usable);
    set({ plugins, loading: false });
    await loadInstalledPlugins(plugins);
  },
  async install(filePath) {
    const result = await gateway().plugins.install(filePath);
    if (result?.success) await get().refresh();
    return result;
  },
  async installFromData(data, fileName) {
    const result = await gateway().plugins.installFromBuffer(data, fileName);
    if (result?.success) await get().refresh();
    return result;
  },
  async uninstall(pluginId) {
    await gateway().plugins.uninstall(pluginId);
    await get().refresh();
  },
  async toggle(pluginId, enabled) {
    await gateway().plugins.toggle(pluginId, enabled);
    await get().refresh();
  },
}));

/** Manifest ids of the plugins that are switched off; their panels stay hidden until they are on again. */
export const selectDisabledIds = (s: PluginStoreState): string[] =>
  s.plugins.filter((p) => !p.enabled).map((p) => p.manifest.id);
