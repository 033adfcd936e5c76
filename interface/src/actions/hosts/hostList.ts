// The host list: the built-in local host, the start-up load that merges it in, and saving the whole list.
//
// A load that failed leaves the list marked not loaded, and every save is then refused: the store's list is
// not what hosts.json holds, and writing it would replace the user's hosts with it.

import { gateway } from "../../platform/gateway";
import { useAppStore } from "../../store/useAppStore";
import { pushToast } from "../../store/useUiFeedback";
import { LOCALHOST_HOST_ID, type Host } from "../../types/host";

export const HOSTS_NOT_LOADED = "The host list was not loaded, so it is not saved: hosts.json is left as it is.";

export function createDefaultLocalhostHost(): Host {
  return { id: LOCALHOST_HOST_ID, name: "Localhost", hostname: "127.0.0.1", port: 22, username: "", authType: "local" };
}

// Hostnames are compared as stored, not trimmed.
export function hasLocalHost(hosts: Host[]): boolean {
  return hosts.some(
    (h) => h.id === LOCALHOST_HOST_ID || h.hostname === "127.0.0.1" || String(h.hostname).toLowerCase() === "localhost",
  );
}

export function mergeLocalhostIntoHosts(hosts: Host[]): { hosts: Host[]; changed: boolean } {
  if (hasLocalHost(hosts)) return { hosts, changed: false };
  return { hosts: [createDefaultLocalhostHost(), ...hosts], changed: true };
}

export function describeFailure(error: unknown): string {
  if (typeof error === "string" && error) return error;
  if (error instanceof Error && error.message) return error.message;
  return "unknown error";
}

// Saves the whole list; refuses (rejects) while the list was not loaded.
export async function saveHosts(hosts: Host[]): Promise<void> {
  if (!useAppStore.getState().hostsLoaded) throw new Error(HOSTS_NOT_LOADED);
  await gateway().hosts.save(hosts);
}

// The start-up step: load, merge the built-in host, fill its user name, store, and save when changed.
export async function loadHostsAtStartup(): Promise<void> {
  const store = useAppStore.getState();
  let stored: unknown;
  try {
    stored = await gateway().hosts.load();
  } catch (error) {
    store.setHostsLoaded(false);
    pushToast(`Could not load the saved hosts: ${describeFailure(error)}`, { tone: "error" });
    return;
  }
  if (!Array.isArray(stored)) {
    store.setHostsLoaded(false);
    pushToast("Could not load the saved hosts: hosts.json does not hold a list.", { tone: "error" });
    return;
  }
  const merged = mergeLocalhostIntoHosts(stored as Host[]);
  let { hosts } = merged;
  let changed = merged.changed;
  let localName = "";
  try {
    localName = String((await gateway().util.localUsername()) ?? "").trim();
  } catch (error) {
    store.setHostsLoaded(false);
    pushToast(`Could not read the local user name: ${describeFailure(error)}`, { tone: "error" });
    return;
  }
  if (localName) {
    const at = hosts.findIndex((h) => h.id === LOCALHOST_HOST_ID);
    if (at >= 0 && !String(hosts[at].username ?? "").trim()) {
      hosts = hosts.map((h, i) => (i === at ? { ...h, username: localName } : h));
      changed = true;
    }
  }
  store.setHosts(hosts);
  store.setHostsLoaded(true);
  if (changed) {
    try {
      await saveHosts(hosts);
    } catch (error) {
      pushToast(`Could not save the hosts: ${describeFailure(error)}`, { tone: "error" });
    }
  }
}
