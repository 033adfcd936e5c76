// How other parts of the window ask the settings pane for one of its tabs: the request is kept for a pane
// that mounts later and announced to one already mounted.

import type { SettingsTab } from "../../lib/settings/settingsTabs";

export const SETTINGS_TAB_EVENT = "tesmoro:settings-tab";

let pending: SettingsTab | null = null;

export function requestSettingsTab(tab: SettingsTab): void {
  pending = tab;
  window.dispatchEvent(new CustomEvent<SettingsTab>(SETTINGS_TAB_EVENT, { detail: tab }));
}

// Read without taking it: a render can be thrown away and run again, so only a mounted pane takes the request.
export function peekPendingSettingsTab(): SettingsTab | null {
  return pending;
}

export function consumePendingSettingsTab(): SettingsTab | null {
  const tab = pending;
  pending = null;
  return tab;
}

export function onSettingsTabRequest(handler: (tab: SettingsTab) => void): () => void {
  const listener = (e: Event) => handler((e as CustomEvent<SettingsTab>).detail);
  window.addEventListener(SETTINGS_TAB_EVENT, listener);
  return () => window.removeEventListener(SETTINGS_TAB_EVENT, listener);
}
