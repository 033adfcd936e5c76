// Installs the plugin packages of one drop onto the window, strictly one after another in drop order, then
// tells plugins to look again when anything changed and gives the user one notice for the whole drop.

import { dropChangedPlugins, dropNotice, type DroppedInstall } from "../../lib/plugins/pluginDrop";
import { pushToast } from "../../store/useUiFeedback";
import type { PluginInstallResult } from "../../types/api";
import { BUS_PLUGIN_RESCAN, pluginEvents } from "../../lib/plugins/eventBus";

export interface DroppedPackage {
  name: string;
  /** Reads the package and installs it; its answer, or a throw. */
  install(): Promise<PluginInstallResult>;
}

export async function installDroppedPackages(packages: readonly DroppedPackage[]): Promise<void> {
  const installs: DroppedInstall[] = [];
  for (const pkg of packages) {
    try {
      installs.push({ name: pkg.name, answer: await pkg.install() });
    } catch (error) {
      // One package that cannot be read or sent never stops the others; it counts as failed.
      console.error("[plugin install]", pkg.name, error);
      installs.push({ name: pkg.name, answer: null });
    }
  }
  if (dropChangedPlugins(installs)) pluginEvents.emit(BUS_PLUGIN_RESCAN);
  const notice = dropNotice(installs);
  if (notice) pushToast(notice.message, { tone: notice.tone });
}
