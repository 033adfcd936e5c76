// The plugin panel layer's state: at most one panel per namespace in arrival order, the user's hide/close
// choices (memory only), and the dragged positions and rows marked OK (page storage, kept across restarts).

import { create } from "zustand";
import { browserPageHost, type PageStorage } from "../lib/pageStorage";
import {
  dismissKey,
  hasStaleDiffTile,
  PANEL_DISMISSED_KEY,
  PANEL_POSITIONS_KEY,
  panelNamespace,
  parseDismissed,
  parsePositions,
  type Point,
} from "../lib/plugins/panelLayout";
import { readPanelData } from "../lib/plugins/panelData";
import { BUS_ACTION_PANEL, BUS_PLUGIN_RESCAN, pluginEvents, type EventBus } from "../lib/plugins/eventBus";
import type { PluginActionPanelData } from "../types/plugins";

export interface PluginPanelsState {
  panels: PluginActionPanelData[];
  hidden: boolean;
  hiddenByUser: boolean;
  userClosed: ReadonlySet<string>;
  positions: Record<string, Point>;
  dismissed: string[];
  arrive(data: unknown): void;
  /** Ctrl/Cmd+Shift+L: hide every panel (and drop what arrives meanwhile), or show them again. */
  toggleHidden(): void;
  close(namespace: string): void;
  setPosition(namespace: string, pos: Point): void;
  dismiss(panelId: string, rowId: string): void;
}

function write(storage: PageStorage | null, key: string, value: unknown) {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // a full or forbidden storage only loses the remembered place
  }
}

function read(storage: PageStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function createPluginPanelsStore(bus: EventBus, storage: PageStorage | null) {
  const store = create<PluginPanelsState>()((set, get) => ({
    panels: [],
    hidden: false,
    hiddenByUser: false,
    userClosed: new Set(),
    positions: parsePositions(read(storage, PANEL_POSITIONS_KEY)),
    dismissed: parseDismissed(read(storage, PANEL_DISMISSED_KEY)),
    arrive(raw) {
      const data = readPanelData(raw);
      if (!data) return;
      const ns = panelNamespace(data.panelId);
      const s = get();
      if (s.userClosed.has(ns)) return;
      if (s.hiddenByUser) {
        set({ userClosed: new Set([...s.userClosed, ns]) });
        return;
      }
      const at = s.panels.findIndex((p) => panelNamespace(p.panelId) === ns);
      const panels = at < 0 ? [...s.panels, data] : s.panels.map((p, i) => (i === at ? data : p));
      set({ panels, hidden: false });
    },
    toggleHidden() {
      const s = get();
      if (s.hidden || s.hiddenByUser) {
        set({ hidden: false, hiddenByUser: false, userClosed: new Set() });
        return;
      }
      const closed = new Set(s.userClosed);
      for (const p of s.panels) closed.add(panelNamespace(p.panelId));
      set({ hidden: true, hiddenByUser: true, userClosed: closed });
    },
    close(ns) {
      const s = get();
      set({
        panels: s.panels.filter((p) => panelNamespace(p.panelId) !== ns),
        userClosed: new Set([...s.userClosed, ns]),
      });
    },
    setPosition(ns, pos) {
      const positions = { ...get().positions, [ns]: pos };
      set({ positions });
      write(storage, PANEL_POSITIONS_KEY, positions);
    },
    dismiss(panelId, rowId) {
      const key = dismissKey(panelId, rowId);
      if (get().dismissed.includes(key)) return;
      const dismissed = [...get().dismissed, key];
      set({ dismissed });
      write(storage, PANEL_DISMISSED_KEY, dismissed);
    },
  }));

  bus.on(BUS_ACTION_PANEL, (data) => store.getState().arrive(data));
  // A diff tile without its data asks the plugins once to rescan; again only after such tiles were gone.
  let staleAsked = false;
  store.subscribe((s, prev) => {
    if (s.panels === prev.panels) return;
    const stale = hasStaleDiffTile(s.panels);
    if (stale && !staleAsked) bus.emit(BUS_PLUGIN_RESCAN);
    staleAsked = stale;
  });
  return store;
}

export const usePluginPanels = createPluginPanelsStore(pluginEvents, browserPageHost().storage);
