// The terminal preferences: read from storage once when the store is made, written back whole on each change.

import type { StateCreator } from "zustand";
import { browserPageHost } from "../lib/pageStorage";
import { readTerminalPreferences, writeTerminalPreferences, type TerminalPreferences } from "../lib/terminal/preferences";
import type { AppState } from "./useAppStore";

export interface TerminalPrefsSlice {
  terminalPrefs: TerminalPreferences;
  // Throws when storage refuses the write; the state then keeps the previous record.
  setTerminalPrefs(partial: Partial<TerminalPreferences>): void;
}

export const createTerminalPrefsSlice: StateCreator<AppState, [], [], TerminalPrefsSlice> = (set, get) => ({
  terminalPrefs: readTerminalPreferences(browserPageHost().storage),
  setTerminalPrefs: (partial) => {
    const merged = { ...get().terminalPrefs, ...partial };
    writeTerminalPreferences(browserPageHost().storage, merged);
    set({ terminalPrefs: merged });
  },
});
