// The actions that change the installed plugins; every change ends in a refresh, which lists them again and
// reloads the enabled ones.

import { gateway } from "../../platform/gateway";
import { usePluginStore } from "../../store/usePluginStore";
import type { PluginInstallResult } from "../../types/api";
import type { InstalledPluginInfo } from "../../types/plugins";
import { loadInstalledPlugins } from "./pluginRuntime";

// Folders whose manifest is not an object with a text id cannot be run, toggled or shown by name.
function usable(entry: unknown): entry is InstalledPluginInfo {
  const manifest = (entry as { manifest?: unknown } | null)?.manifest as { id?: unknown } | null | undefined;
  return typeof manifest === "object" && manifest !== null && typeof manifest.id === "string";
}

export async function refreshPlugins(): Promise<void> {
  usePluginStore.setState({ loading: true });
  const listed = await gateway().plugins.list();
  const plugins = (Array.isArray(listed) ? (listed as unknown[]) : []).filter(usable);
  usePluginStore.setState({ plugins, loading: false });
  await loadInstalledPlugins(plugins);
}

export async function installPlugin(filePath: string): Promise<PluginInstallResult> {
  const result = await gateway().plugins.install(filePath);
  if (result?.success) await refreshPlugins();
  return result;
}

export async function installPluginFromData(data: ArrayBuffer | Uint8Array, fileName?: string): Promise<PluginInstallResult> {
  const result = await gateway().plugins.installFromBuffer(data, fileName);
  if (result?.success) await refreshPlugins();
  return result;
}

export async function uninstallPlugin(pluginId: string): Promise<void> {
  await gateway().plugins.uninstall(pluginId);
  await refreshPlugins();
}

export async function togglePlugin(pluginId: string, enabled: boolean): Promise<void> {
  await gateway().plugins.toggle(pluginId, enabled);
  await refreshPlugins();
}
