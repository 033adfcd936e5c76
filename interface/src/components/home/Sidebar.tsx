// The frame's side column, holding the plugins' sidebar widgets; the frame shows and hides the column and
// keeps it mounted.

import { PluginSidebarWidgets } from "../plugins/PluginSidebarWidgets";

export function Sidebar() {
  return (
    <aside className="sidebar">
      <div className="sidebar-scroll">
        <PluginSidebarWidgets />
      </div>
    </aside>
  );
}
