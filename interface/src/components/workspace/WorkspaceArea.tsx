// The workspace area: the home screen when no tab exists; with a split on screen, a split layer and a layer of
// the other tabs; else one slot per tab in a single stack. Within one arrangement every pane stays mounted and
// only the focused layer and slot are shown.

import { useEffect } from "react";
import { useShallow } from "zustand/react/shallow";
import { containsLeaf, leafCount, leafOrder } from "../../lib/workspace/tree";
import { useAppStore } from "../../store/useAppStore";
import { EmptyWorkspace } from "../home/EmptyWorkspace";
import { openSettingsTab } from "../../actions/workspace/settingsTab";
import { PaneChrome } from "./PaneChrome";
import { WorkspaceSplit } from "./WorkspaceSplit";
import "./workspace.css";

export interface WorkspaceAreaProps {
  onRequestNewTab(): void;
  onSelectHost(hostId: string): void;
}

// The focused pane when it exists, else the first tab.
export function effectiveFocusedPane(s: ReturnType<typeof useAppStore.getState>): string | null {
  if (s.focusedPaneId && s.panes[s.focusedPaneId]) return s.focusedPaneId;
  return s.tabOrder[0] ?? null;
}

export function WorkspaceArea({ onRequestNewTab, onSelectHost }: WorkspaceAreaProps) {
  const tabOrder = useAppStore(useShallow((s) => s.tabOrder));
  const focusedPaneId = useAppStore((s) => s.focusedPaneId);
  const focusMissing = useAppStore((s) => !s.focusedPaneId || !s.panes[s.focusedPaneId]);
  const active = useAppStore(effectiveFocusedPane);
  const layout = useAppStore((s) => s.workspaceLayout);

  // Focus healing: a focus that names no pane moves to the first tab.
  useEffect(() => {
    if (tabOrder.length > 0 && focusMissing) useAppStore.getState().setFocusedPane(tabOrder[0]);
  }, [tabOrder, focusedPaneId, focusMissing]);

  if (tabOrder.length === 0) {
    return (
      <div className="workspace-workspace">
        <EmptyWorkspace onRequestNewTab={onRequestNewTab} onSelectHost={onSelectHost} onOpenSettings={openSettingsTab} />
      </div>
    );
  }
  if (leafCount(layout) >= 2) {
    const leaves = leafOrder(layout);
    const splitActive = active !== null && containsLeaf(layout, active);
    return (
      <div className="workspace-workspace">
        <div className={`workspace-layer${splitActive ? " is-active" : ""}`} aria-hidden={splitActive ? undefined : true}>
          <WorkspaceSplit tree={layout!} />
        </div>
        <div className={`workspace-layer${splitActive ? "" : " is-active"}`} aria-hidden={splitActive ? true : undefined}>
          <SingleStack paneIds={tabOrder.filter((id) => !leaves.includes(id))} active={active} />
        </div>
      </div>
    );
  }
  return (
    <div className="workspace-workspace">
      <SingleStack paneIds={tabOrder} active={active} />
    </div>
  );
}

function SingleStack({ paneIds, active }: { paneIds: string[]; active: string | null }) {
  return (
    <div className="workspace-single-stack">
      {paneIds.map((paneId) => (
        <div
          key={paneId}
          className={`workspace-single-stack__pane${paneId === active ? " is-active" : ""}`}
          aria-hidden={paneId === active ? undefined : true}
        >
          <PaneChrome paneId={paneId} />
        </div>
      ))}
    </div>
  );
}
