// The workspace model: panes, the split tree of a workspace, workspaces and their limits.

import type { ConnectionStatus } from "./host";

export type PaneKind = "terminal" | "sftp" | "settings" | "browser" | "editor" | "home";

export interface EditorSplitGroup {
  primary: string;
  secondary: string;
  direction: "horizontal" | "vertical";
}

export interface PaneRuntime {
  hostId: string | null;
  kind: PaneKind;
  browserUrl?: string | null;
  workspacePath?: string | null;
  editorPath?: string | null;
  editorTabs?: string[] | null;
  editorSecondaryPath?: string | null;
  editorSplitDirection?: "horizontal" | "vertical" | null;
  editorSplitGroup?: EditorSplitGroup | null;
  sessionId: string | null;
  status: ConnectionStatus;
  errorMsg?: string;
  sessionTitle?: string | null;
  shellTitle?: string | null;
  pendingInitialCd?: string | null;
}

// A split tree over some kind of leaf: live panes in the workspace, numbered slots in a saved workspace.
export type SplitTree<Leaf> =
  | Leaf
  | { type: "horizontal"; left: SplitTree<Leaf>; right: SplitTree<Leaf> }
  | { type: "vertical"; top: SplitTree<Leaf>; bottom: SplitTree<Leaf> };

export type WorkspaceSplitLayout = SplitTree<{ type: "leaf"; paneId: string }>;

export interface WorkspaceGroup {
  id: string;
  title: string | null;
  layout: WorkspaceSplitLayout;
}

export interface DraggingEditorTab {
  sourcePaneId: string;
  editorPath: string;
}

export const MAX_WORKSPACE_PANES = 4;
export const MAX_TABS = 10;
export const HOME_PANE_ID = "tesmoro-home";
