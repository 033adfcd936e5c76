// The tab bar's line icons: one per pane kind, a split for a workspace tab.

import type { PaneKind } from "../../types/workspace";

const PATHS: Record<string, string> = {
  home: "M2.5 7.5 8 3l5.5 4.5M4 6.5V13h3v-3h2v3h3V6.5",
  settings:
    "M8 5.5a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5Zm0-3 1 1.7 2-.3.6 1.9 1.8.9-.6 1.9.6 1.9-1.8.9-.6 1.9-2-.3-1 1.7-1-1.7-2 .3-.6-1.9-1.8-.9.6-1.9-.6-1.9 1.8-.9.6-1.9 2 .3Z",
  browser: "M8 2a6 6 0 1 1 0 12A6 6 0 0 1 8 2Zm-6 6h12M8 2c2 2 2 10 0 12M8 2c-2 2-2 10 0 12",
  editor: "M4 2h5l3 3v9H4ZM9 2v3h3M6.5 8 5.5 9.5l1 1.5M9.5 8l1 1.5-1 1.5",
  sftp: "M2 4.5h4l1.5 1.5H14V13H2Z",
  workspace: "M2.5 3h11v10h-11ZM8 3v10",
  terminal: "M2.5 3h11v10h-11ZM5 6.5 7 8 5 9.5M8.5 10H11",
};

export function TabIcon({ kind }: { kind: PaneKind | "workspace" }) {
  const size = kind === "home" ? 14 : 16;
  return (
    <svg className="workspace-tab__icon" width={size} height={size} viewBox="0 0 16 16" aria-hidden="true">
      <path d={PATHS[kind] ?? PATHS.terminal} fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinejoin="round" strokeLinecap="round" />
    </svg>
  );
}
