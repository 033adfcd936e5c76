// The collaboration panel's place at the window's right edge: mounted while open and during its closing
// phase, styled closed while it closes.

import { CollabPanel } from "./CollabPanel";
import type { useCollabFrame } from "./useCollabFrame";
import "./collab.css";

export function CollabShell({ collab }: { collab: ReturnType<typeof useCollabFrame> }) {
  const open = collab.visible && !collab.closing;
  return (
    <div className={`app-collab-shell ${open ? "is-open" : "is-closed"}`} aria-hidden={open ? undefined : true}>
      {collab.visible && <CollabPanel paneShare={collab.paneShare} workspaceShare={collab.workspaceShare} />}
    </div>
  );
}
