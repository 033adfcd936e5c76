// The tab bar's line icons: one per pane kind, a split for a workspace tab.

import type { PaneKind } from "../../types/workspace";
import { PANE_KIND_VIEWS, WORKSPACE_ICON_PATH } from "./paneKindViews";

export function TabIcon({ kind }: { kind: PaneKind | "workspace" }) {
  const view = kind === "workspace" ? null : (PANE_KIND_VIEWS[kind] ?? PANE_KIND_VIEWS.terminal);
  const path = view ? view.iconPath : WORKSPACE_ICON_PATH;
  const size = view?.iconSize ?? 16;
  return (
    <svg className="workspace-tab__icon" width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <path d={path} fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" strokeLinecap="round" />
    </svg>
  );
}
