// The saved hosts as loaded. `hostsLoaded` stays false until a load succeeded: the list in the store is then
// not what hosts.json holds, and saving it would overwrite the file with it.

import type { StateCreator } from "zustand";
import type { Host } from "../types/host";
import type { AppState } from "./useAppStore";

export interface HostsSlice {
  hosts: Host[];
  hostsLoaded: boolean;
  setHosts(hosts: Host[]): void;
  setHostsLoaded(loaded: boolean): void;
}

export const createHostsSlice: StateCreator<AppState, [], [], HostsSlice> = (set) => ({
  hosts: [],
  hostsLoaded: false,
  setHosts: (hosts) => set({ hosts }),
  setHostsLoaded: (hostsLoaded) => set({ hostsLoaded }),
});
