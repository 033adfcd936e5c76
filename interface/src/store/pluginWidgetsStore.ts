// The plugins' sidebar widgets, one per plugin id in registration order. The widgets never change their own
// items: the plugin answers each user action by registering the widget again.

import { create } from "zustand";
import { readWidgetData } from "../lib/plugins/panelData";
import { BUS_SIDEBAR_CLEAR_ALL, BUS_SIDEBAR_REGISTER, pluginEvents, type EventBus } from "../lib/plugins/eventBus";
import type { PluginSidebarWidgetData } from "../types/plugins";

export interface PluginWidgetsState {
  widgets: PluginSidebarWidgetData[];
}

export function createPluginWidgetsStore(bus: EventBus) {
  const store = create<PluginWidgetsState>()(() => ({ widgets: [] }));
  bus.on(BUS_SIDEBAR_REGISTER, (raw) => {
    const data = readWidgetData(raw);
    if (!data) return;
    const { widgets } = store.getState();
    const at = widgets.findIndex((w) => w.pluginId === data.pluginId);
    store.setState({ widgets: at < 0 ? [...widgets, data] : widgets.map((w, i) => (i === at ? data : w)) });
  });
  bus.on(BUS_SIDEBAR_CLEAR_ALL, () => store.setState({ widgets: [] }));
  return store;
}

export const usePluginWidgets = createPluginWidgetsStore(pluginEvents);
