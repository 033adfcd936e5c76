// The views of each pane kind: its tab icon and the panel its body draws (each a lazy part). What a kind is
// and does lives in lib/workspace/paneKinds; adding a kind without an entry here does not compile.

import { lazy, type ReactNode } from "react";
import type { PaneKind, PaneRuntime } from "../../types/workspace";

const TerminalPanel = lazy(() => import("../terminal/TerminalPanel"));
const SftpPanel = lazy(() => import("../sftp/SftpPanel"));
const BrowserPanel = lazy(() => import("../browser/BrowserPanel"));
const EditorPanel = lazy(() => import("../editor/EditorPanel"));
const SettingsPanel = lazy(() => import("../settings/SettingsPanel"));

export interface PaneBodyInput {
  paneId: string;
  pane: PaneRuntime | undefined;
  /** The pane's session while it is connected, else null. */
  connectedSession: string | null;
  focused: boolean;
}

export interface PaneKindView {
  /** The tab bar's line icon (a 16×16 path), drawn at `iconSize` pixels (16 unless said). */
  iconPath: string;
  iconSize?: number;
  /** What the body shows while the panel's part loads. */
  loading: string;
  /** The panel, or null while it has nothing to show (a kind that connects waits for its connection). */
  panel(input: PaneBodyInput): ReactNode;
  /** Whether the panel's own tabs and save action are in the pane header (the editor, once it shows a file). */
  headerTools?(input: PaneBodyInput): boolean;
}

export const PANE_KIND_VIEWS: Record<PaneKind, PaneKindView> = {
  terminal: {
    iconPath: "M2.5 3h11v10h-11ZM5 6.5 7 8 5 9.5M8.5 10H11",
    loading: "Loading terminal…",
    panel: ({ paneId, connectedSession, focused }) =>
      connectedSession ? <TerminalPanel paneId={paneId} sessionId={connectedSession} isConnected isPaneFocused={focused} /> : null,
  },
  sftp: {
    iconPath: "M2 4.5h4l1.5 1.5H14V13H2Z",
    loading: "Loading SFTP…",
    panel: ({ paneId, connectedSession }) =>
      connectedSession ? <SftpPanel key={connectedSession} paneId={paneId} sessionId={connectedSession} /> : null,
  },
  editor: {
    iconPath: "M4 2h5l3 3v9H4ZM9 2v3h3M6.5 8 5.5 9.5l1 1.5M9.5 8l1 1.5-1 1.5",
    loading: "Loading editor…",
    panel: ({ paneId, pane, connectedSession }) =>
      connectedSession && pane?.editorPath ? (
        <EditorPanel key={connectedSession} paneId={paneId} sessionId={connectedSession} inlineHeader />
      ) : null,
    headerTools: ({ pane, connectedSession }) => !!connectedSession && !!pane?.editorPath,
  },
  browser: {
    iconPath: "M8 2a6 6 0 1 1 0 12A6 6 0 0 1 8 2Zm-6 6h12M8 2c2 2 2 10 0 12M8 2c-2 2-2 10 0 12",
    loading: "Loading browser…",
    panel: ({ paneId }) => <BrowserPanel paneId={paneId} />,
  },
  settings: {
    iconPath:
      "M8 5.5a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5Zm0-3 1 1.7 2-.3.6 1.9 1.8.9-.6 1.9.6 1.9-1.8.9-.6 1.9-2-.3-1 1.7-1-1.7-2 .3-.6-1.9-1.8-.9.6-1.9-.6-1.9 1.8-.9.6-1.9 2 .3Z",
    loading: "Loading settings…",
    panel: () => <SettingsPanel />,
  },
  // The home pane draws the whole pane (PaneChrome shows the empty workspace for it) and no body.
  home: {
    iconPath: "M2.5 7.5 8 3l5.5 4.5M4 6.5V13h3v-3h2v3h3V6.5",
    iconSize: 14,
    loading: "",
    panel: () => null,
  },
};

/** The split icon of a workspace tab. */
export const WORKSPACE_ICON_PATH = "M2.5 3h11v10h-11ZM8 3v10";
