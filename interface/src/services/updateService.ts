// The self-update flow: check the feed, ask the user, download and install, restart. Every failure is quiet
// and reported to the listeners as 'none'.

import type { UpdateService, UpdateStatus, UpdateStatusListener } from "../types/api";
import { pageHostFunctions, type HostFunctions } from "../platform/hostFunctions";

export interface UpdateServiceDeps {
  // The host's functions, or null outside the native host.
  host: () => HostFunctions | null;
  // The webview's blocking confirmation dialog.
  confirm: (message: string) => boolean;
}

export function updatePrompt(version: string, currentVersion: string): string {
  return `Tesmoro ${version} is available (you have ${currentVersion}). Update now? The app will restart.`;
}

export function createUpdateService(deps: UpdateServiceDeps): UpdateService {
  const listeners = new Set<UpdateStatusListener>();
  const emit = (status: UpdateStatus, versionOrMessage?: string) => {
    for (const listener of [...listeners]) {
      if (versionOrMessage === undefined) listener(status);
      else listener(status, versionOrMessage);
    }
  };

  return {
    onUpdateStatus(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    async checkForUpdates() {
      const host = deps.host();
      if (!host) return;
      try {
        const update = await host.updater.check();
        if (!update) {
          emit("up-to-date");
          return;
        }
        emit("available", update.version);
        if (!deps.confirm(updatePrompt(update.version, update.currentVersion))) return;
        await host.updater.downloadAndInstall();
        await host.restart();
      } catch {
        emit("none");
      }
    },
  };
}

const pageService = createUpdateService({
  host: pageHostFunctions,
  confirm: (message) => window.confirm(message),
});

export const checkForUpdates = pageService.checkForUpdates;
export const onUpdateStatus = pageService.onUpdateStatus;
