// The frame's side column. Its scroll area is where the plugins' sidebar widgets go; the frame shows and
// hides the column and keeps it mounted.

export function Sidebar() {
  return (
    <aside className="sidebar">
      <div className="sidebar-scroll" />
    </aside>
  );
}
