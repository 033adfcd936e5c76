// The sidebar column that holds the plugins' widgets. Until the frame has a sidebar of its own with a toggle,
// the column shows itself while any widget exists.

import { usePluginWidgets } from "../../store/pluginWidgetsStore";
import { PluginSidebarWidgets } from "./PluginSidebarWidgets";

export function PluginSidebar() {
  const any = usePluginWidgets((s) => s.widgets.length > 0);
  if (!any) return null;
  return (
    <aside className="sidebar plugin-sidebar">
      <div className="sidebar-scroll">
        <PluginSidebarWidgets />
      </div>
    </aside>
  );
}
