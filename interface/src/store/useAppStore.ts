// The application store: the workspace, the saved hosts and the terminal preferences, built from typed
// slices. It lives in the page only; a reload starts again from the home pane.

import { create } from "zustand";
import { createEditorActions, type EditorActions } from "./editorSlice";
import { createHostsSlice, type HostsSlice } from "./hostsSlice";
import { createSavedWorkspacesSlice, type SavedWorkspacesSlice } from "./savedWorkspacesSlice";
import { createTerminalPrefsSlice, type TerminalPrefsSlice } from "./terminalPrefsSlice";
import { createWorkspaceSlice, type WorkspaceSlice } from "./workspaceSlice";

export type AppState = WorkspaceSlice & HostsSlice & TerminalPrefsSlice & SavedWorkspacesSlice & EditorActions;

export const useAppStore = create<AppState>()((...a) => ({
  ...createWorkspaceSlice(...a),
  ...createHostsSlice(...a),
  ...createTerminalPrefsSlice(...a),
  ...createSavedWorkspacesSlice(...a),
  ...createEditorActions(...a),
}));
