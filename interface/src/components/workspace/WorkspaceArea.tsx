// The workspace area: the home screen when no tab exists, else one slot per tab in a single stack. Every
// tab's pane stays mounted; only the focused slot is shown.

import { useEffect } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../../store/useAppStore";
import { EmptyWorkspace } from "../home/EmptyWorkspace";
import { PaneChrome } from "./PaneChrome";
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

  // Focus healing: a focus that names no pane moves to the first tab.
  useEffect(() => {
    if (tabOrder.length > 0 && focusMissing) useAppStore.getState().setFocusedPane(tabOrder[0]);
  }, [tabOrder, focusedPaneId, focusMissing]);

  if (tabOrder.length === 0) {
    return (
      <div className="workspace-workspace">
        <EmptyWorkspace onRequestNewTab={onRequestNewTab} onSelectHost={onSelectHost} />
      </div>
    );
  }
  return (
    <div className="workspace-workspace">
      <div className="workspace-single-stack">
        {tabOrder.map((paneId) => (
          <div
            key={paneId}
            className={`workspace-single-stack__pane${paneId === active ? " is-active" : ""}`}
            aria-hidden={paneId === active ? undefined : true}
          >
            <PaneChrome paneId={paneId} />
          </div>
        ))}
      </div>
    </div>
  );
}
