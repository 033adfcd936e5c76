// The installed plugins as the backend last listed them; actions/plugins/installedPlugins changes them.

import { create } from "zustand";
import type { InstalledPluginInfo } from "../types/plugins";

export interface PluginStoreState {
  plugins: InstalledPluginInfo[];
  loading: boolean;
}

export const usePluginStore = create<PluginStoreState>()(() => ({ plugins: [], loading: false }));

/** Manifest ids of the plugins that are switched off; their panels stay hidden until they are on again. */
export const selectDisabledIds = (s: PluginStoreState): string[] =>
  s.plugins.filter((p) => !p.enabled).map((p) => p.manifest.id);
